// libexif reads the tags: an Exif block is a small TIFF file with offsets in either byte order,
// and the camera makers' variations are its business.
#include "gallery/ExifFacts.h"

#include <libexif/exif-data.h>

#include <memory>

namespace {

unsigned Segment16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
}

struct ExifDataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

} // namespace

std::string_view FindExifBlock(std::string_view jpeg) {
    using namespace std::string_view_literals;
    if (jpeg.size() < 4 || jpeg.substr(0, 2) != "\xFF\xD8"sv)
        return {};
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF)
            return {};
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // The first scan, or the end: no more headers.
        if (marker == 0xDA || marker == 0xD9)
            return {};
        const unsigned length = Segment16(jpeg, at + 2);
        if (length < 2)
            return {};
        const std::size_t payload = at + 4;
        if (marker == 0xE1 && payload + 6 <= jpeg.size() &&
            jpeg.substr(payload, 6) == "Exif\0\0"sv) {
            const std::size_t end = std::min(jpeg.size(), at + 2 + length);
            return jpeg.substr(payload, end - payload);
        }
        at += 2 + length;
    }
    return {};
}

ExifFacts ReadExifFacts(std::string_view block) {
    ExifFacts facts;
    if (block.empty())
        return facts;
    const std::unique_ptr<ExifData, ExifDataRelease> data(exif_data_new());
    if (!data)
        return facts;
    // Read as it is: nothing added, nothing corrected, the maker's notes not parsed.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(block.data()),
                        static_cast<unsigned>(block.size()));
    const ExifByteOrder order = exif_data_get_byte_order(data.get());

    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
        entry->size >= 2) {
        const int value = exif_get_short(entry->data, order);
        if (value >= 1 && value <= 8)
            facts.orientation = value;
    }
    return facts;
}
