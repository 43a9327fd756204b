// The magic numbers of the picture formats a photo folder holds. Text files, pages and style
// sheets never begin like these: BMP's two letters alone could, so its reserved zero bytes
// are asked for too.
#include "gallery/pages/PictureSignature.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

bool HasAt(std::string_view bytes, std::size_t at, std::string_view expected) {
    return bytes.size() >= at + expected.size() && bytes.substr(at, expected.size()) == expected;
}

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// An ISO media file ("ftyp" box first) whose major or compatible brands are HEIF or AVIF.
bool IsHeifOrAvif(std::string_view bytes) {
    if (!HasAt(bytes, 4, "ftyp") || bytes.size() < 12)
        return false;
    static constexpr std::array<std::string_view, 10> Brands = {
        "heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"};
    const std::size_t boxEnd =
        std::min<std::size_t>(std::max<std::uint32_t>(BigEndian32(bytes, 0), 12), bytes.size());
    // Major brand at 8, minor version at 12, compatible brands from 16 to the end of the box.
    for (std::size_t at = 8; at + 4 <= boxEnd; at += (at == 8 ? 8 : 4))
        for (const std::string_view brand : Brands)
            if (bytes.substr(at, 4) == brand)
                return true;
    return false;
}

} // namespace

bool LooksLikePicture(std::string_view b) {
    using namespace std::string_view_literals;
    return HasAt(b, 0, "\xFF\xD8\xFF"sv) ||                      // JPEG
           HasAt(b, 0, "\x89PNG\r\n\x1A\n"sv) ||                 // PNG
           HasAt(b, 0, "GIF87a"sv) || HasAt(b, 0, "GIF89a"sv) || // GIF
           (HasAt(b, 0, "RIFF"sv) && HasAt(b, 8, "WEBP"sv)) ||   // WebP
           HasAt(b, 0, "II*\0"sv) || HasAt(b, 0, "MM\0*"sv) ||   // TIFF
           (HasAt(b, 0, "BM"sv) && HasAt(b, 6, "\0\0\0\0"sv)) || // BMP, reserved bytes zero
           IsHeifOrAvif(b);
}
