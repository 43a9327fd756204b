// A photo's place can stand in any APP1 segment before the first scan: in an Exif block (a
// camera may write more than one, and a large maker note or colour profile may come first) or
// in an XMP packet, where editors and phones write exif:GPSLatitude and exif:GPSLongitude. Each
// such segment is read whole (at most 64 KiB, the format's limit), and no more than MostRead
// bytes of them all. Coordinates 0/0 are what a receiver without a fix writes: no place.
//
// The Exif block is a small TIFF file: a header telling the byte order, then folders of
// 12-byte entries. Only two folders matter here, the first (which points to the GPS folder)
// and the GPS folder, so they are read by hand: libexif would parse every folder and note.
#include "gallery/photos/PhotoLocation.h"

#include "gallery/base/ReadAt.h"
#include "gallery/base/RussianPlural.h"
#include "gallery/photos/JpegSegments.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_view_literals;

constexpr std::size_t MostRead = 1024 * 1024;
constexpr std::string_view ExifHeader = "Exif\0\0"sv; // then the TIFF file
constexpr std::string_view XmpHeader = "http://ns.adobe.com/xap/1.0/\0"sv;
constexpr std::uint16_t GpsFolderTag = 0x8825;
constexpr std::uint16_t LatitudeTag = 2, LongitudeTag = 4;
constexpr std::uint16_t RationalType = 5;

// What a block says of one coordinate.
enum class Coordinate { Absent, Zero, Given };

class Tiff {
public:
    explicit Tiff(std::string_view bytes) : bytes_(bytes), bigEndian_(bytes.substr(0, 2) == "MM") {}
    bool Valid() const { return bytes_.substr(0, 2) == "MM" || bytes_.substr(0, 2) == "II"; }
    // The value of size bytes at at; false when they lie outside the block.
    bool Get(std::size_t at, int size, std::uint32_t& value) const {
        if (at > bytes_.size() || bytes_.size() - at < static_cast<std::size_t>(size))
            return false;
        value = 0;
        for (int i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(
                bytes_[at + static_cast<std::size_t>(bigEndian_ ? i : size - 1 - i)]);
            value = value << 8 | byte;
        }
        return true;
    }
    // Calls found(tag, type, count, value or offset) for each entry of the folder at at that
    // lies within the block.
    template <class Found> void Entries(std::size_t at, Found&& found) const {
        std::uint32_t count = 0;
        if (!Get(at, 2, count))
            return;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = at + 2 + i * 12;
            std::uint32_t tag = 0, type = 0, number = 0, value = 0;
            if (!Get(entry, 2, tag) || !Get(entry + 2, 2, type) || !Get(entry + 4, 4, number) ||
                !Get(entry + 8, 4, value))
                return;
            found(static_cast<std::uint16_t>(tag), static_cast<std::uint16_t>(type), number, value);
        }
    }

private:
    std::string_view bytes_;
    bool bigEndian_;
};

// A GPS entry of count rationals at offset: zero only when every numerator can be read and is 0.
Coordinate RationalsAt(const Tiff& tiff, std::uint32_t count, std::uint32_t offset) {
    for (std::uint32_t i = 0; i < count && i < 3; ++i) {
        std::uint32_t numerator = 0;
        if (!tiff.Get(offset + std::size_t{i} * 8, 4, numerator) || numerator != 0)
            return Coordinate::Given;
    }
    return Coordinate::Zero;
}

bool Located(Coordinate latitude, Coordinate longitude) {
    return latitude != Coordinate::Absent && longitude != Coordinate::Absent &&
           !(latitude == Coordinate::Zero && longitude == Coordinate::Zero);
}

bool ExifLocated(std::string_view block) {
    const Tiff tiff(block);
    std::uint32_t firstFolder = 0;
    if (!tiff.Valid() || !tiff.Get(4, 4, firstFolder))
        return false;
    std::uint32_t gpsFolder = 0;
    tiff.Entries(firstFolder,
                 [&](std::uint16_t tag, std::uint16_t, std::uint32_t, std::uint32_t value) {
                     if (tag == GpsFolderTag)
                         gpsFolder = value;
                 });
    if (gpsFolder == 0)
        return false;
    Coordinate latitude = Coordinate::Absent, longitude = Coordinate::Absent;
    tiff.Entries(gpsFolder, [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                std::uint32_t offset) {
        if (type != RationalType || count == 0)
            return;
        if (tag == LatitudeTag)
            latitude = RationalsAt(tiff, count, offset);
        if (tag == LongitudeTag)
            longitude = RationalsAt(tiff, count, offset);
    });
    return Located(latitude, longitude);
}

// The first non-empty value of the XMP property with this local name, in any namespace prefix,
// written as an attribute (exif:GPSLatitude="55,45.35N") or an element
// (<exif:GPSLatitude>55,45.35N</exif:GPSLatitude>).
std::string_view XmpValue(std::string_view packet, std::string_view name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (std::size_t at = packet.find(name); at != std::string_view::npos;
         at = packet.find(name, at + 1)) {
        if (at == 0 || packet[at - 1] != ':')
            continue;
        std::size_t next = at + name.size();
        while (next < packet.size() && blank(packet[next]))
            ++next;
        if (next >= packet.size())
            break;
        std::string_view value;
        if (packet[next] == '>') {
            const std::size_t end = packet.find('<', next + 1);
            value = packet.substr(next + 1, end == std::string_view::npos ? 0 : end - next - 1);
        } else if (packet[next] == '=') {
            ++next;
            while (next < packet.size() && blank(packet[next]))
                ++next;
            if (next >= packet.size() || (packet[next] != '"' && packet[next] != '\''))
                continue;
            const std::size_t end = packet.find(packet[next], next + 1);
            if (end == std::string_view::npos)
                continue;
            value = packet.substr(next + 1, end - next - 1);
        }
        while (!value.empty() && blank(value.front()))
            value.remove_prefix(1);
        if (!value.empty())
            return value;
    }
    return {};
}

Coordinate XmpCoordinate(std::string_view packet, std::string_view name) {
    const std::string_view value = XmpValue(packet, name);
    if (value.empty())
        return Coordinate::Absent;
    return value.find_first_of("123456789") == std::string_view::npos ? Coordinate::Zero
                                                                      : Coordinate::Given;
}

bool XmpLocated(std::string_view packet) {
    return Located(XmpCoordinate(packet, "GPSLatitude"), XmpCoordinate(packet, "GPSLongitude"));
}

// A PNG keeps an Exif block, without the JPEG's "Exif\0\0", in an eXIf chunk; the chunks are
// walked by their lengths up to the picture data.
bool PngLocated(int fd) {
    constexpr std::string_view Signature = "\x89PNG\r\n\x1A\n"sv;
    if (ReadAt(fd, 0, Signature.size()) != Signature)
        return false;
    off_t at = static_cast<off_t>(Signature.size());
    // A PNG holds a dozen chunks before its picture data; a thousand tiny ones would only cost
    // reads.
    for (int chunk = 0; chunk < 1000; ++chunk) {
        const std::string head = ReadAt(fd, at, 8);
        if (head.size() < 8)
            return false;
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length = length << 8 | static_cast<unsigned char>(head[static_cast<std::size_t>(i)]);
        const std::string_view type = std::string_view(head).substr(4);
        if (type == "IDAT" || type == "IEND")
            return false;
        if (type == "eXIf" && length <= MostRead) {
            const std::string block = ReadAt(fd, at + 8, length);
            return ExifLocated(std::string_view(block).starts_with(ExifHeader)
                                   ? std::string_view(block).substr(ExifHeader.size())
                                   : std::string_view(block));
        }
        at += 12 + static_cast<off_t>(length);
    }
    return false;
}

} // namespace

bool HasCoordinates(int fd) {
    if (PngLocated(fd))
        return true;
    JpegSegments segments(fd);
    std::size_t read = 0;
    while (read < MostRead && segments.Next()) {
        if (segments.Marker() != 0xE1)
            continue;
        const std::string head = segments.Payload(XmpHeader.size());
        const bool exif = head.starts_with(ExifHeader), xmp = head == XmpHeader;
        if (!exif && !xmp)
            continue;
        const std::string payload = segments.Payload();
        read += payload.size();
        const std::string_view block =
            std::string_view(payload).substr(exif ? ExifHeader.size() : XmpHeader.size());
        if (exif ? ExifLocated(block) : XmpLocated(block))
            return true;
    }
    return false;
}

std::vector<std::string> PicturesWithCoordinates(const std::string& folder,
                                                 const std::vector<std::string>& pictures,
                                                 const std::function<void()>& pump) {
    std::vector<std::string> found;
    LookIntoEach(folder, pictures, pump, [&found](const std::string& picture, int fd) {
        if (HasCoordinates(fd))
            found.push_back(picture);
    });
    return found;
}

std::string LocationQuestion(const std::vector<std::string>& located,
                             const CameraDetailCounts& camera, bool withCopies) {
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
    text += withCopies ? ".\n\nУменьшенные копии этих фотографий сделать не удалось, их страницы "
                         "покажут оригиналы. Ответьте «Нет», чтобы ничего не публиковать: готовые "
                         "копии останутся, страницы не будут созданы."
                       : ".\n\n«Уменьшенные копии для сети» публикуют фотографии без этих "
                         "сведений: ответьте «Нет», включите этот параметр и создайте галерею "
                         "снова.";
    return text + "\n\nОпубликовать фотографии с этими сведениями?";
}
