// The removal holds the pump it was made with; each step gives it the pump of its own host, so
// the look and the removal may run on different runs of the window's thread.
#include "windows/RemovalDialogue.h"

#include "gallery/base/Errors.h"

#include <memory>

std::optional<RemovalOutcome> TakeGalleryBack(const std::string& folder,
                                              const std::string& folderShown,
                                              const RemovalTalk& talk) {
    // Owned with the steps: a step left behind outlives this call.
    struct Look {
        RemovalTalk::Pump pump;
        std::optional<GalleryRemoval> removal;
        std::string readOnly;
        RemovalOutcome outcome;
    };
    const auto look = std::make_shared<Look>();
    const bool looked = talk.onVolume([look, folder](const RemovalTalk::Pump& pump) {
        look->pump = pump;
        look->removal.emplace(folder, [at = look.get()] {
            if (at->pump)
                at->pump();
        });
        look->readOnly = look->removal->ReadOnlyReason();
    });
    if (!looked)
        return std::nullopt;
    const GalleryRemoval& removal = *look->removal;
    if (removal.NothingToRemove()) {
        talk.tell(GalleryRemoval::NothingToRemoveNotice(folderShown));
        return std::nullopt;
    }
    // Nobody is asked what cannot be done.
    if (!look->readOnly.empty())
        throw EGalleryError(look->readOnly);
    if (!talk.ask(removal.Question(folderShown)))
        return std::nullopt;
    const bool removed = talk.onVolume([look](const RemovalTalk::Pump& pump) {
        look->pump = pump;
        look->outcome = look->removal->Remove();
    });
    if (!removed)
        return std::nullopt;
    return look->outcome;
}
