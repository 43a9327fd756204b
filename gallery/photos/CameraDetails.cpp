// libexif reads the tags of every Exif block before the first scan, wherever the segments put
// it (a camera may write more than one, after a colour profile or an XMP packet), each whole, and
// no more than MostRead bytes of them all.
#include "gallery/photos/CameraDetails.h"

#include "gallery/base/ReadAt.h"
#include "gallery/photos/JpegSegments.h"
#include "gallery/photos/LoadedExif.h"

#include <libexif/exif-data.h>

#include <cstddef>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t MostRead = 1024 * 1024;
constexpr std::string_view ExifHeader{"Exif\0\0", 6};

// A text tag with something in it but blanks and zeros.
bool Filled(ExifData* data, ExifTag tag) {
    for (const ExifIfd ifd : {EXIF_IFD_0, EXIF_IFD_EXIF}) {
        const ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
        if (!entry || !entry->data)
            continue;
        for (unsigned i = 0; i < entry->size; ++i)
            if (entry->data[i] != 0 && entry->data[i] != ' ')
                return true;
    }
    return false;
}

CameraDetails ReadBlock(std::string_view block) {
    CameraDetails details;
    const LoadedExifData data = LoadedExif(block);
    if (!data)
        return details;
    details.serialNumber = Filled(data.get(), EXIF_TAG_BODY_SERIAL_NUMBER) ||
                           Filled(data.get(), EXIF_TAG_LENS_SERIAL_NUMBER);
    details.ownerName =
        Filled(data.get(), EXIF_TAG_CAMERA_OWNER_NAME) || Filled(data.get(), EXIF_TAG_ARTIST);
    return details;
}

} // namespace

CameraDetails ReadCameraDetails(int fd) {
    CameraDetails details;
    JpegSegments segments(fd);
    std::size_t read = 0;
    while (read < MostRead && !(details.serialNumber && details.ownerName) && segments.Next()) {
        if (segments.Marker() != 0xE1 || segments.Payload(ExifHeader.size()) != ExifHeader)
            continue;
        const std::string payload = segments.Payload();
        read += payload.size();
        const CameraDetails block = ReadBlock(payload);
        details.serialNumber = details.serialNumber || block.serialNumber;
        details.ownerName = details.ownerName || block.ownerName;
    }
    return details;
}

CameraDetailCounts CountCameraDetails(const std::string& folder,
                                      const std::vector<std::string>& pictures,
                                      const std::function<void()>& pump) {
    CameraDetailCounts counts;
    LookIntoEach(folder, pictures, pump, [&counts](const std::string&, int fd) {
        const CameraDetails details = ReadCameraDetails(fd);
        counts.serialNumbers += details.serialNumber;
        counts.ownerNames += details.ownerName;
    });
    return counts;
}
