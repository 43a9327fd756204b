// libexif reads the tags: an Exif block is a small TIFF file with offsets in either byte order,
// and the camera makers' variations are its business.
#include "gallery/photos/ExifFacts.h"

#include <libexif/exif-data.h>

#include <memory>

namespace {

struct ExifDataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

} // namespace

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
