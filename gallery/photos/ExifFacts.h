// What a photo's Exif block says that matters to its web copy.
#pragma once

#include <string_view>

struct ExifFacts {
    int orientation = 1; // 1 to 8; 1 when absent or out of range
};

// Reads an Exif block (an APP1 payload, from "Exif\0\0" on); anything unreadable counts as
// absent.
ExifFacts ReadExifFacts(std::string_view exifBlock);
