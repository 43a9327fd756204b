// The order in which photos were taken, for a gallery of two cameras whose names do not sort
// by time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The positions of pictures (names in folder, in name order) sorted by the moment each was
// taken: Exif DateTimeOriginal with its SubSecTimeOriginal, turned into UTC by its
// OffsetTimeOriginal. A photo that records no offset is taken to share the offset most of the
// others record, and the machine's time zone when none records one. A photo without a
// readable date goes by its file's modification time; equal moments keep the name order.
// pump is called once per picture.
std::vector<std::size_t> DateTakenOrder(const std::string& folder,
                                        const std::vector<std::string>& pictures,
                                        const std::function<void()>& pump = {});

// The same pictures, in that order.
std::vector<std::string> InDateTakenOrder(const std::string& folder,
                                          const std::vector<std::string>& pictures,
                                          const std::function<void()>& pump = {});
