// libexif reads the tags. A block cut short at the bytes read so far is read as far as it
// goes: libexif drops an entry whose value lies beyond the end, so a tag it does not find
// there may still lie further on, and only then is the whole segment read.
#include "gallery/CameraDetails.h"

#include "gallery/ExifFacts.h"

#include <libexif/exif-data.h>

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr std::size_t FirstBytes = 4096;

std::string ReadAt(int fd, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

struct ExifDataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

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
    const std::unique_ptr<ExifData, ExifDataRelease> data(exif_data_new());
    if (!data)
        return details;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(block.data()),
                        static_cast<unsigned>(block.size()));
    details.serialNumber = Filled(data.get(), EXIF_TAG_BODY_SERIAL_NUMBER) ||
                           Filled(data.get(), EXIF_TAG_LENS_SERIAL_NUMBER);
    details.ownerName =
        Filled(data.get(), EXIF_TAG_CAMERA_OWNER_NAME) || Filled(data.get(), EXIF_TAG_ARTIST);
    return details;
}

} // namespace

CameraDetails ReadCameraDetails(int fd) {
    const std::string first = ReadAt(fd, FirstBytes);
    const std::string_view block = FindExifBlock(first);
    if (block.empty())
        return {};
    CameraDetails details = ReadBlock(block);
    // The segment's length stands in the two bytes before its payload.
    const std::size_t payload = static_cast<std::size_t>(block.data() - first.data());
    const std::size_t end = payload - 2 +
                            (static_cast<unsigned char>(first[payload - 2]) << 8 |
                             static_cast<unsigned char>(first[payload - 1]));
    if ((details.serialNumber && details.ownerName) || end <= first.size())
        return details;
    const std::string whole = ReadAt(fd, end);
    if (const std::string_view longer = FindExifBlock(whole); longer.size() > block.size())
        details = ReadBlock(longer);
    return details;
}

CameraDetailCounts CountCameraDetails(const std::string& folder,
                                      const std::vector<std::string>& pictures,
                                      const std::function<void()>& pump) {
    CameraDetailCounts counts;
    for (const std::string& picture : pictures) {
        if (pump)
            pump();
        const std::string path = folder + "/" + picture;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            const CameraDetails details = ReadCameraDetails(fd);
            counts.serialNumbers += details.serialNumber;
            counts.ownerNames += details.ownerName;
        }
        ::close(fd);
    }
    return counts;
}
