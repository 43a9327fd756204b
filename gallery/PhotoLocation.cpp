// The Exif block is a small TIFF file: a header telling the byte order, then folders of
// 12-byte entries. Only two folders matter here, the first (which points to the GPS folder)
// and the GPS folder, so they are read by hand: a library would want the whole block, up to
// 64 KiB of every photo, where a few hundred bytes tell.
#include "gallery/PhotoLocation.h"

#include "gallery/ExifFacts.h"
#include "gallery/RussianPlural.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// HasCoordinates looks for the Exif block, the TIFF header and the first folder only within this
// many bytes from the start of the file.
constexpr std::size_t FirstBytes = 4096;
constexpr std::size_t ExifHeader = 6; // "Exif\0\0", then the TIFF file
constexpr std::uint16_t GpsFolderTag = 0x8825;
constexpr std::uint16_t LatitudeTag = 2, LongitudeTag = 4;
constexpr std::uint16_t RationalType = 5;
// Caps the GPS folder read at 2 + 12 × 64 = 770 bytes, which is the count field plus 64 entries.
constexpr std::size_t MostGpsEntries = 64;

// Returns fewer than size bytes when the file ends or a read fails. The result is shrunk to what
// arrived, so callers bound their parsing by its size. A read cut short by a signal (EINTR) is
// retried instead of ending the loop.
std::string ReadAt(int fd, std::size_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Reads an unsigned number of 1 to 4 bytes in the block's byte order. For example, bytes 12 34
// give 0x1234 big-endian and 0x3412 little-endian. Get does no bounds check, so the caller must
// keep at + size within bytes.
class Tiff {
public:
    explicit Tiff(bool bigEndian) : bigEndian_(bigEndian) {}
    std::uint32_t Get(std::string_view bytes, std::size_t at, int size) const {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(
                bytes[at + static_cast<std::size_t>(bigEndian_ ? i : size - 1 - i)]);
            value = value << 8 | byte;
        }
        return value;
    }

private:
    bool bigEndian_;
};

// The entries of the folder at the start of bytes: calls found(tag, type, value or offset)
// for each that lies within them.
template <class Found> void Entries(const Tiff& tiff, std::string_view bytes, Found&& found) {
    if (bytes.size() < 2)
        return;
    const std::uint32_t count = tiff.Get(bytes, 0, 2);
    // Each entry is tag (2), type (2), count (4) and value or offset (4). The loop ends at the
    // stated count or at the first entry that would run past the bytes, whichever comes first.
    for (std::uint32_t i = 0; i < count && 2 + (i + 1) * 12 <= bytes.size(); ++i) {
        const std::size_t at = 2 + i * 12;
        found(static_cast<std::uint16_t>(tiff.Get(bytes, at, 2)),
              static_cast<std::uint16_t>(tiff.Get(bytes, at + 2, 2)), tiff.Get(bytes, at + 4, 4),
              tiff.Get(bytes, at + 8, 4));
    }
}

} // namespace

bool HasCoordinates(int fd) {
    const std::string first = ReadAt(fd, 0, FirstBytes);
    const std::string_view block = FindExifBlock(first);
    // The block must hold the "Exif\0\0" header plus the 8-byte TIFF header: byte order, magic
    // number and first-folder offset.
    if (block.size() < ExifHeader + 8)
        return false;
    // Because first was read from offset 0, this is both an index into first and a file offset.
    // Every TIFF offset, including gpsFolder, counts from here.
    const std::size_t tiffAt = static_cast<std::size_t>(block.data() - first.data()) + ExifHeader;
    const std::string_view head = std::string_view(first).substr(tiffAt);
    if (head.substr(0, 2) != "MM" && head.substr(0, 2) != "II")
        return false;
    const Tiff tiff(head[0] == 'M');
    const std::uint32_t firstFolder = tiff.Get(head, 4, 4);
    // Only the start of the first folder has to lie within the bytes read. Entries beyond them are
    // dropped by Entries.
    if (firstFolder >= head.size())
        return false;
    std::uint32_t gpsFolder = 0;
    Entries(tiff, head.substr(firstFolder),
            [&](std::uint16_t tag, std::uint16_t, std::uint32_t, std::uint32_t value) {
                if (tag == GpsFolderTag)
                    gpsFolder = value;
            });
    // Zero means the first folder has no pointer to a GPS folder, or none that was read.
    if (gpsFolder == 0)
        return false;
    // The GPS folder is read again from the file at its own offset, since it may lie past the
    // first 4096 bytes.
    const std::string gps = ReadAt(fd, tiffAt + gpsFolder, 2 + 12 * MostGpsEntries);
    bool latitude = false, longitude = false;
    Entries(tiff, gps,
            [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t) {
                // A coordinate counts only when stored as rationals with at least one value. The
                // numbers themselves are never read, so a latitude of zero still counts.
                if (type != RationalType || count == 0)
                    return;
                latitude = latitude || tag == LatitudeTag;
                longitude = longitude || tag == LongitudeTag;
            });
    return latitude && longitude;
}

std::vector<std::string> PicturesWithCoordinates(const std::string& folder,
                                                 const std::vector<std::string>& pictures,
                                                 const std::function<void()>& pump) {
    std::vector<std::string> found;
    for (const std::string& picture : pictures) {
        // Runs the caller's work once before each picture, including pictures that fail to open.
        if (pump)
            pump();
        const std::string path = folder + "/" + picture;
        // With O_NONBLOCK, opening a FIFO does not wait for a writer. fstat then rejects anything
        // that is not a regular file. Pictures that fail to open are skipped without a report.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        if (regular && HasCoordinates(fd))
            found.push_back(picture);
        ::close(fd);
    }
    return found;
}

// The first Named pictures are listed by name and the rest are counted. For example, 7 located
// pictures give five names and then " и ещё 2". The camera lines appear only when their counts are
// above zero.
std::string LocationQuestion(const std::vector<std::string>& located,
                             const CameraDetailCounts& camera) {
    constexpr std::size_t Named = 5;
    const auto photos = [](std::size_t count) {
        return std::to_string(count) + " " +
               RussianPlural(count, "фотография", "фотографии", "фотографий");
    };
    std::string names;
    for (std::size_t i = 0; i < located.size() && i < Named; ++i)
        names += (i == 0 ? "" : ", ") + located[i];
    if (located.size() > Named)
        names += " и ещё " + std::to_string(located.size() - Named);
    std::string text = "Вместе с галереей будут опубликованы сведения из фотографий:\n"
                       "— координаты места съёмки: " +
                       photos(located.size()) + " (" + names + ")";
    if (camera.serialNumbers > 0)
        text += ";\n— серийный номер камеры: " + photos(camera.serialNumbers);
    if (camera.ownerNames > 0)
        text += ";\n— имя владельца или автора: " + photos(camera.ownerNames);
    return text + ".\n\n«Уменьшенные копии для сети» публикуют фотографии без этих сведений: "
                  "ответьте «Нет», включите этот параметр и создайте галерею снова.\n\n"
                  "Опубликовать фотографии с этими сведениями?";
}
