// Runs before any window or application object exists: a removal from a script or a terminal
// must work where no display is.
#include "windows/RemoveGalleryCommand.h"

#include "gallery/base/Errors.h"
#include "gallery/removal/GalleryRemoval.h"
#include "windows/RemovalDialogue.h"

#include <cstring>
#include <string>

std::optional<int> RemoveGalleryFromCommandLine(int argc, const char* const* argv, std::FILE* out,
                                                std::FILE* err) {
    bool asked = false;
    // The option is looked for anywhere, so a misplaced one ends with status 2 instead of the
    // window starting.
    for (int at = 1; at < argc; ++at)
        asked = asked || std::strcmp(argv[at], RemoveGalleryOption) == 0;
    if (!asked)
        return std::nullopt;
    // Only the exact form "option FOLDER" is accepted. "tessellon FOLDER --remove-gallery" has
    // argc 3, but argv[1] is not the option, so it gets status 2.
    if (argc != 3 || std::strcmp(argv[1], RemoveGalleryOption) != 0) {
        std::fprintf(err, "tessellon: укажите одну папку: tessellon %s ПАПКА\n",
                     RemoveGalleryOption);
        return 2;
    }
    const std::string folder = argv[2];
    try {
        // The command line is the question's answer.
        RemovalTalk talk;
        // Only tell is replaced. The default ask answers yes, and the default onVolume runs each
        // step at once with an empty pump.
        talk.tell = [err](const std::string& notice) { std::fprintf(err, "%s\n", notice.c_str()); };
        const std::optional<RemovalOutcome> outcome = TakeGalleryBack(folder, folder, talk);
        // Either nothing was there to remove, and the notice already went to err, or the removal
        // never started: status 0.
        if (!outcome)
            return 0;
        for (const std::string& name : outcome->removed)
            std::fprintf(out, "%s\n", name.c_str());
        // The removed names are flushed first, so they reach out before the kept lines and
        // failures go to err.
        std::fflush(out);
        for (const KeptFile& file : outcome->kept)
            std::fprintf(err, "оставлен %s: %s\n", file.name.c_str(), file.reason.c_str());
        if (!outcome->Complete()) {
            std::fprintf(err, "tessellon: не все страницы галереи удалены из папки «%s».\n",
                         folder.c_str());
            return 1;
        }
        return 0;
    } catch (const EGalleryError& error) {
        std::fprintf(err, "tessellon: %s.\n", error.what());
        return 1;
    }
}
