// The order in which photos were taken, for a gallery of two cameras whose names do not sort
// by time.
#pragma once

#include "gallery/photos/PhotoMetadata.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

// What the order needs of one picture.
struct TakenMoment {
    std::optional<TakenTime> taken;        // none when the photo records no readable date
    std::int64_t modifiedMicroseconds = 0; // the file's modification time, UTC
};

// A file's modification time as TakenMoment holds it.
std::int64_t ModifiedMicroseconds(const struct stat& info);

// The positions of pictures (names in folder, in name order) sorted by the moment each was
// taken: Exif DateTimeOriginal with its SubSecTimeOriginal, turned into UTC by its
// OffsetTimeOriginal. A photo that records no offset is taken to share the offset most of the
// others record, and the machine's time zone when none records one. A photo without a
// readable date goes by its file's modification time; equal moments keep the name order.
// pump is called once per picture.
std::vector<std::size_t> DateTakenOrder(const std::string& folder,
                                        const std::vector<std::string>& pictures,
                                        const std::function<void()>& pump = {});

// The same order, of moments read beforehand (with a photo's other metadata), one per picture
// in name order.
std::vector<std::size_t> DateTakenOrder(const std::vector<TakenMoment>& moments);

// The same pictures, in that order.
std::vector<std::string> InDateTakenOrder(const std::string& folder,
                                          const std::vector<std::string>& pictures,
                                          const std::function<void()>& pump = {});
