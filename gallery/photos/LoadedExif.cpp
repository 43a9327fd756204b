// libexif reads the tags: an Exif block is a small TIFF file with offsets in either byte order,
// and the camera makers' variations are its business.
#include "gallery/photos/LoadedExif.h"

LoadedExifData LoadedExif(std::string_view exifBlock) {
    LoadedExifData data(exif_data_new());
    if (!data)
        return data;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(exifBlock.data()),
                        static_cast<unsigned>(exifBlock.size()));
    return data;
}
