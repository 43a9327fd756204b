// An exFAT card for the engine's tests, as tst_userfiles mounts one.
#pragma once

#include "../ImageVolume.h"

// An exFAT image on a loop device, mounted through FUSE as a camera card is on a desktop: the
// file system finds every name in any case of its letters. Why() says what is missing when it
// cannot be had.
class ExfatCard : public ImageVolume {
public:
    ExfatCard() : ImageVolume(Kind::ExfatFuse, 64 * 1024 * 1024) {}
};

// Mounts card (a std::optional<ExfatCard>) when onCard is true; a row that cannot have one
// skips with the reason, or fails in CI.
#define MOUNT_CARD_IF(onCard, card)                                                                \
    do {                                                                                           \
        if (onCard) {                                                                              \
            (card).emplace();                                                                      \
            if (!(card)->Why().isEmpty())                                                          \
                SKIP_OR_FAIL_IN_CI(qPrintable((card)->Why()));                                     \
        }                                                                                          \
    } while (false)
