// What a photo says of itself in its metadata segments: its description and when it was taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The moment on the camera's clock, and the clock's offset from UTC where the photo records it.
struct TakenTime {
    std::int64_t localMicroseconds = 0; // the clock's reading, counted from 1970-01-01 00:00
    std::optional<int> offsetMinutes;   // east of UTC
};

struct PhotoMetadata {
    // UTF-8 without blanks at either end: the first of XMP dc:description, IPTC
    // Caption-Abstract, Exif ImageDescription and Exif UserComment that holds more than a
    // camera's stock text. Empty when none does.
    std::string description;
    // Exif DateTimeOriginal with SubSecTimeOriginal and OffsetTimeOriginal; none when absent or
    // not a date.
    std::optional<TakenTime> taken;
};

// Reads the JPEG open as fd: its segments up to the first scan, never the picture data, and of
// them only the Exif, XMP and IPTC blocks, at most MostMetadataRead bytes in all. Whatever
// cannot be read counts as absent.
PhotoMetadata ReadPhotoMetadata(int fd, bool wantDescription = true, bool wantDate = true);

inline constexpr std::size_t MostMetadataRead = 1024 * 1024;

// A camera's stock text ("OLYMPUS DIGITAL CAMERA", "SONY DSC", "DCIM\100MEDIA", blanks, the
// camera's own name) is no description. text is UTF-8; make and model as the photo names them.
bool IsStockText(const std::string& text, const std::string& make = {},
                 const std::string& model = {});

// Blanks, tabs, line breaks and NULs taken off both ends.
std::string TrimmedText(std::string text);
