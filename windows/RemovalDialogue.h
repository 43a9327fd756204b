// Taking a gallery back as the user meets it, from the window and from the command line alike:
// the look, the notice when the folder holds nothing of the program's, the refusal of what
// cannot be done, the question, the removal. Only how each step is said differs.
#pragma once

#include "gallery/removal/GalleryRemoval.h"

#include <functional>
#include <optional>
#include <string>

struct RemovalTalk {
    using Pump = std::function<void()>;
    using Step = std::function<void(const Pump& pump)>;
    // Runs a step that waits on the folder's volume, giving it the pump to call between files;
    // false when the user has gone meanwhile, and the dialogue ends there. What the step or the
    // pump throws passes on. A step owns all it uses, so it may be left behind to end alone.
    std::function<bool(const Step& step)> onVolume = [](const Step& step) {
        step({});
        return true;
    };
    // Told instead of the question when the folder holds nothing of the program's.
    std::function<void(const std::string& notice)> tell;
    // The question before anything goes; true to remove.
    std::function<bool(const std::string& question)> ask = [](const std::string&) { return true; };
};

// Looks at folder, shown to the user as folderShown, and takes its gallery back once the
// question is answered yes. Returns what the removal did, or nothing when it did not come to
// remove. Throws EGalleryError, before any question, when the folder cannot be looked at or may
// not be changed.
std::optional<RemovalOutcome>
TakeGalleryBack(const std::string& folder, const std::string& folderShown, const RemovalTalk& talk);
