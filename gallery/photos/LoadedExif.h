// An Exif block as libexif reads it, for the readers of its tags.
#pragma once

#include <libexif/exif-data.h>

#include <memory>
#include <string_view>

struct ExifDataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using LoadedExifData = std::unique_ptr<ExifData, ExifDataRelease>;

// Reads an Exif block (an APP1 payload, from "Exif\0\0" on) as it is: nothing added, nothing
// corrected, the maker's notes not parsed. Null only when libexif has no memory for it; a block
// it cannot read gives no tags.
LoadedExifData LoadedExif(std::string_view exifBlock);
