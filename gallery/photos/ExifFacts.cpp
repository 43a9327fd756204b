// The orientation tag, read by libexif.
#include "gallery/photos/ExifFacts.h"

#include "gallery/photos/LoadedExif.h"

#include <libexif/exif-data.h>

ExifFacts ReadExifFacts(std::string_view block) {
    ExifFacts facts;
    // An empty block keeps the default orientation 1 without asking libexif for anything.
    if (block.empty())
        return facts;
    const LoadedExifData data = LoadedExif(block);
    if (!data)
        return facts;
    const ExifByteOrder order = exif_data_get_byte_order(data.get());

    // The tag is read only when it is a SHORT with at least one component and two data bytes, so
    // exif_get_short never reads past entry->data; the block's own byte order decides the value.
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
        entry->size >= 2) {
        const int value = exif_get_short(entry->data, order);
        // A value such as 0 or 9 is ignored, leaving orientation 1.
        if (value >= 1 && value <= 8)
            facts.orientation = value;
    }
    return facts;
}
