// What a photo's Exif block says that matters to its web copy.
#pragma once

#include <string>
#include <string_view>

struct ExifFacts {
    int orientation = 1; // 1 to 8; 1 when absent or out of range
};

// The Exif block (from "Exif\0\0" on) of the first APP1 segment that holds one, found by
// walking the segments of a JPEG's first bytes; empty when there is none within them.
std::string_view FindExifBlock(std::string_view jpegStart);

// Reads the block FindExifBlock found (or an APP1 payload); anything unreadable counts as absent.
ExifFacts ReadExifFacts(std::string_view exifBlock);
