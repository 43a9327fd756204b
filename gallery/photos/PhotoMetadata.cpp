// One walk of a photo's segments (JpegSegments) collects the three blocks that may describe it:
// the Exif block, the XMP packet and the Photoshop block with its IPTC record. Editors write
// XMP, older ones and news agencies IPTC, cameras Exif; the order of the sources is the order
// in which people rather than machines are likely to have written them.
#include "gallery/photos/PhotoMetadata.h"

#include "gallery/base/ReadAt.h"
#include "gallery/base/TextDecoding.h"
#include "gallery/photos/JpegSegments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace {

using namespace std::string_view_literals;

constexpr std::string_view ExifHeader = "Exif\0\0"sv;
constexpr std::string_view XmpHeader = "http://ns.adobe.com/xap/1.0/\0"sv;
constexpr std::string_view PhotoshopHeader = "Photoshop 3.0\0"sv;

// ---- Stock texts

// Written into ImageDescription or UserComment by the cameras themselves, whatever the photo.
constexpr std::array<std::string_view, 13> StockTexts = {
    "OLYMPUS DIGITAL CAMERA",
    "SONY DSC",
    "KONICA MINOLTA DIGITAL CAMERA",
    "MINOLTA DIGITAL CAMERA",
    "SAMSUNG DIGITAL CAMERA",
    "SAMSUNG CAMERA PICTURES",
    "PENTAX DIGITAL CAMERA",
    "LEICA DIGITAL CAMERA",
    "SANYO DIGITAL CAMERA",
    "KODAK DIGITAL STILL CAMERA",
    "DIGITAL CAMERA",
    "EXIF_JPEG_PICTURE", // phones
    "DEFAULT",           // action cameras
};

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// ---- Exif

// The Exif block is a small TIFF file: a header telling the byte order, then folders of
// 12-byte entries whose values longer than four bytes lie elsewhere in the block. Only a few
// entries of two folders matter here, so they are read by hand from the segment's first bytes,
// and the rest of the block only when a value lies further on: a camera's maker note and
// thumbnail, tens of kilobytes, are never read.
class ExifBlock {
public:
    explicit ExifBlock(JpegSegments& segments)
        : segments_(segments), bytes_(segments.Payload(FirstLook)) {}

    bool Valid() {
        return Has(ExifHeader.size() + 8) && (Tiff(0, 2) == "MM" || Tiff(0, 2) == "II") &&
               Number(2, 2) == 42;
    }
    bool BigEndian() { return Tiff(0, 2) == "MM"; }
    std::uint32_t FirstFolder() { return Number(4, 4); }

    // The value of tag in the folder at folder (TIFF offsets), as its bytes; none when absent or
    // out of the block.
    // Where the value of tag in the folder at folder lies: its TIFF offset and size.
    struct Place {
        std::size_t at, size;
    };
    std::optional<Place> Find(std::uint32_t folder, std::uint16_t tag) {
        if (!Has(ExifHeader.size() + std::size_t{folder} + 2))
            return std::nullopt;
        const std::uint32_t count = Number(folder, 2);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = std::size_t{folder} + 2 + std::size_t{i} * 12;
            if (!Has(ExifHeader.size() + entry + 12))
                return std::nullopt;
            if (Number(entry, 2) != tag)
                continue;
            const std::uint32_t type = Number(entry + 2, 2);
            const std::size_t unit = type == 3 ? 2 : (type == 4 || type == 13) ? 4 : 1;
            const std::size_t size = std::size_t{Number(entry + 4, 4)} * unit;
            if (size > 65535)
                return std::nullopt;
            const std::size_t at = size <= 4 ? entry + 8 : Number(entry + 8, 4);
            if (ExifHeader.size() + at + size > segments_.Size())
                return std::nullopt;
            return Place{at, size};
        }
        return std::nullopt;
    }
    // Whether the bytes at place have been read already.
    bool Read(const Place& place) const {
        return ExifHeader.size() + place.at + place.size <= bytes_.size();
    }
    // The file offset of place.
    off_t FileOffset(const Place& place) const {
        return segments_.PayloadAt() + static_cast<off_t>(ExifHeader.size() + place.at);
    }

    std::optional<std::string> Value(std::uint32_t folder, std::uint16_t tag) {
        const std::optional<Place> place = Find(folder, tag);
        if (!place || !Has(ExifHeader.size() + place->at + place->size))
            return std::nullopt;
        return std::string(Tiff(place->at, place->size));
    }
    std::uint32_t Pointer(std::uint32_t folder, std::uint16_t tag) {
        const auto value = Value(folder, tag);
        if (!value || value->size() != 4)
            return 0;
        std::uint32_t number = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte =
                static_cast<unsigned char>((*value)[std::size_t(BigEndian() ? i : 3 - i)]);
            number = number << 8 | byte;
        }
        return number;
    }

private:
    static constexpr std::size_t FirstLook = 2048;

    // Whether the block's first end bytes can be had, reading further into it when needed.
    bool Has(std::size_t end) {
        if (end <= bytes_.size())
            return true;
        if (end > segments_.Size() || bytes_.size() == segments_.Size())
            return false;
        bytes_ = segments_.Payload(std::max(end, bytes_.size() * 4));
        return end <= bytes_.size();
    }
    std::string_view Tiff(std::size_t at, std::size_t size) const {
        return std::string_view(bytes_).substr(ExifHeader.size() + at, size);
    }
    std::uint32_t Number(std::size_t at, std::size_t size) {
        if (!Has(ExifHeader.size() + at + size))
            return 0;
        const bool big = Tiff(0, 2) == "MM";
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const auto byte = static_cast<unsigned char>(Tiff(at + (big ? i : size - 1 - i), 1)[0]);
            value = value << 8 | byte;
        }
        return value;
    }

    JpegSegments& segments_;
    std::string bytes_; // the payload's first bytes, from "Exif\0\0" on
};

constexpr std::uint16_t ImageDescriptionTag = 0x010E, MakeTag = 0x010F, ModelTag = 0x0110;
constexpr std::uint16_t ExifFolderTag = 0x8769;
constexpr std::uint16_t DateTimeOriginalTag = 0x9003, OffsetTimeOriginalTag = 0x9011;
constexpr std::uint16_t UserCommentTag = 0x9286, SubSecTimeOriginalTag = 0x9291;

// An ASCII value's bytes up to its first NUL.
std::string Ascii(std::optional<std::string> value) {
    if (!value)
        return {};
    return value->substr(0, value->find('\0'));
}

// UserComment: eight bytes that name the code, then the text.
std::string UserComment(std::optional<std::string> value, bool bigEndian) {
    if (!value || value->size() < 8)
        return {};
    const std::string_view bytes(*value);
    const std::string_view code = bytes.substr(0, 8), text = bytes.substr(8);
    if (code == "UNICODE\0"sv) {
        std::string decoded = FromUtf16(text, bigEndian);
        return decoded.substr(0, decoded.find('\0'));
    }
    const std::string_view untilNul = text.substr(0, text.find('\0'));
    if (code == "ASCII\0\0\0"sv || code == "\0\0\0\0\0\0\0\0"sv)
        return FromUnnamedCode(untilNul);
    return {}; // JIS, or a code nobody names: not read
}

struct ExifWords {
    std::string imageDescription, make, model;
    std::optional<std::string> userComment; // none: not read yet, see userCommentAt
    off_t userCommentAt = -1;               // in the file, when it lies past what was read
    std::size_t userCommentSize = 0;
    bool bigEndian = false;
    std::string dateTime, subSeconds, offset;
};

// Reads the current segment of segments, an Exif block.
ExifWords ReadExif(JpegSegments& segments, bool wantDescription, bool wantDate) {
    ExifWords words;
    ExifBlock block(segments);
    if (!block.Valid())
        return words;
    const std::uint32_t first = block.FirstFolder();
    const std::uint32_t exif = block.Pointer(first, ExifFolderTag);
    if (wantDescription) {
        words.imageDescription = FromUnnamedCode(Ascii(block.Value(first, ImageDescriptionTag)));
        words.make = FromUnnamedCode(Ascii(block.Value(first, MakeTag)));
        words.model = FromUnnamedCode(Ascii(block.Value(first, ModelTag)));
        // The last source of all, and often behind a maker note of tens of kilobytes: read
        // only when no other source describes the photo.
        words.bigEndian = block.BigEndian();
        if (const auto place = exif ? block.Find(exif, UserCommentTag) : std::nullopt) {
            if (block.Read(*place)) {
                words.userComment = UserComment(block.Value(exif, UserCommentTag), words.bigEndian);
            } else {
                words.userCommentAt = block.FileOffset(*place);
                words.userCommentSize = place->size;
            }
        }
    }
    if (wantDate && exif != 0) {
        words.dateTime = Ascii(block.Value(exif, DateTimeOriginalTag));
        words.subSeconds = Ascii(block.Value(exif, SubSecTimeOriginalTag));
        words.offset = Ascii(block.Value(exif, OffsetTimeOriginalTag));
    }
    return words;
}

// ---- Dates

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "2023:07:14 18:05:09", dashes in the date and a "T" between accepted; "0000:00:00 00:00:00"
// and blanks, which cameras write for no date, are none.
std::optional<std::int64_t> LocalSeconds(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() < 19 || !Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) ||
        !Digits(text, 8, 2, day) || !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) ||
        !Digits(text, 17, 2, second))
        return std::nullopt;
    const auto dateMark = [](char c) { return c == ':' || c == '-'; };
    if (!dateMark(text[4]) || !dateMark(text[7]) || (text[10] != ' ' && text[10] != 'T') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    if (year < 1800 || !date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const auto days = sys_days(date).time_since_epoch().count();
    return std::int64_t{days} * 86400 + hour * 3600 + minute * 60 + std::min(second, 59);
}

// "123" of SubSecTimeOriginal is 0.123 s; blanks around it are allowed, anything else is none.
std::int64_t SubSecondMicroseconds(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    std::int64_t micro = 0;
    std::size_t used = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        if (used < 6)
            micro = micro * 10 + (c - '0'), ++used;
    }
    for (; used < 6 && !text.empty(); ++used)
        micro *= 10;
    return micro;
}

// "+03:00", "-05:30"; none for blanks or anything that is not an offset.
std::optional<int> OffsetMinutes(std::string_view text) {
    int hours = 0, minutes = 0;
    if (text.size() < 6 || (text[0] != '+' && text[0] != '-') || !Digits(text, 1, 2, hours) ||
        text[3] != ':' || !Digits(text, 4, 2, minutes) || hours > 14 || minutes > 59)
        return std::nullopt;
    const int total = hours * 60 + minutes;
    return text[0] == '-' ? -total : total;
}

// ---- XMP

// The text of an XML element or attribute, its entities replaced.
std::string XmlText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        if (raw[at] != '&') {
            out.push_back(raw[at++]);
            continue;
        }
        const std::size_t end = raw.find(';', at);
        if (end == std::string_view::npos || end - at > 12) {
            out.push_back(raw[at++]);
            continue;
        }
        const std::optional<char32_t> c = ReferencedCharacter(raw.substr(at + 1, end - at - 1));
        if (!c) {
            out.push_back(raw[at++]);
            continue;
        }
        AppendUtf8(out, *c);
        at = end + 1;
    }
    return out;
}

// The value of attribute name within a start tag.
std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name) {
    for (std::size_t at = tag.find(name); at != std::string_view::npos;
         at = tag.find(name, at + 1)) {
        const char before = at == 0 ? ' ' : tag[at - 1];
        if (before != ' ' && before != '\t' && before != '\r' && before != '\n')
            continue;
        std::size_t next = at + name.size();
        while (next < tag.size() && (tag[next] == ' ' || tag[next] == '\t'))
            ++next;
        if (next >= tag.size() || tag[next] != '=')
            continue;
        ++next;
        while (next < tag.size() && (tag[next] == ' ' || tag[next] == '\t'))
            ++next;
        if (next >= tag.size() || (tag[next] != '"' && tag[next] != '\''))
            continue;
        const std::size_t end = tag.find(tag[next], next + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        return tag.substr(next + 1, end - next - 1);
    }
    return std::nullopt;
}

// dc:description is a language list: <rdf:Alt> of <rdf:li xml:lang="...">. The Russian entry
// is taken first ("ru", "ru-RU"), then the default one, then the first; an editor may also write
// the property as a plain element or as an attribute of rdf:Description.
std::string XmpDescription(std::string_view packet) {
    constexpr std::string_view Open = "<dc:description", Close = "</dc:description>";
    const std::size_t start = packet.find(Open);
    if (start == std::string_view::npos) {
        for (std::size_t at = packet.find("<rdf:Description"); at != std::string_view::npos;
             at = packet.find("<rdf:Description", at + 1)) {
            const std::size_t end = packet.find('>', at);
            if (end == std::string_view::npos)
                break;
            if (auto value = Attribute(packet.substr(at, end - at), "dc:description"))
                return XmlText(*value);
        }
        return {};
    }
    const std::size_t tagEnd = packet.find('>', start);
    if (tagEnd == std::string_view::npos || packet[tagEnd - 1] == '/')
        return {};
    // A packet cut short (a damaged file) gives no description rather than half of one.
    const std::size_t end = packet.find(Close, tagEnd);
    if (end == std::string_view::npos)
        return {};
    const std::string_view body = packet.substr(tagEnd + 1, end - tagEnd - 1);

    std::optional<std::string_view> russian, fallback, first;
    for (std::size_t at = body.find("<rdf:li"); at != std::string_view::npos;
         at = body.find("<rdf:li", at + 1)) {
        const std::size_t open = body.find('>', at);
        if (open == std::string_view::npos)
            break;
        const std::string_view tag = body.substr(at, open - at);
        std::string_view text;
        if (tag.ends_with('/')) {
            text = {};
        } else {
            const std::size_t close = body.find("</rdf:li>", open);
            if (close == std::string_view::npos)
                break;
            text = body.substr(open + 1, close - open - 1);
        }
        const std::string language = Upper(Attribute(tag, "xml:lang").value_or(""));
        if (!russian && (language == "RU" || language.starts_with("RU-")))
            russian = text;
        if (!fallback && language == "X-DEFAULT")
            fallback = text;
        if (!first)
            first = text;
    }
    if (russian || fallback || first)
        return XmlText(russian ? *russian : fallback ? *fallback : *first);
    if (body.find('<') == std::string_view::npos)
        return XmlText(body);
    return {};
}

// ---- IPTC

// The IPTC record of a Photoshop block (its resources after "Photoshop 3.0\0"): Caption-Abstract
// (2:120) in the code that 1:90 names, UTF-8 by "ESC % G", Latin-1 by "ESC - A"; guessed when
// none is named.
std::string IptcCaption(std::string_view resources) {
    std::string_view record;
    for (std::size_t at = 0; at + 12 <= resources.size();) {
        const std::string_view type = resources.substr(at, 4);
        if (type != "8BIM" && type != "MeSa" && type != "PHUT" && type != "AgHg" && type != "DCSR")
            break;
        const unsigned id = static_cast<unsigned char>(resources[at + 4]) << 8 |
                            static_cast<unsigned char>(resources[at + 5]);
        const std::size_t nameLength = static_cast<unsigned char>(resources[at + 6]);
        std::size_t sizeAt = at + 6 + ((nameLength + 2) & ~std::size_t{1});
        if (sizeAt + 4 > resources.size())
            break;
        std::size_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = size << 8 | static_cast<unsigned char>(resources[sizeAt + std::size_t(i)]);
        const std::size_t dataAt = sizeAt + 4;
        const std::string_view data = resources.substr(dataAt, size); // cut short where it ends
        if (id == 0x0404) {
            record = data;
            break;
        }
        if (size > resources.size() - dataAt)
            break;
        at = dataAt + ((size + 1) & ~std::size_t{1});
    }

    std::string_view charset, caption;
    bool haveCaption = false;
    for (std::size_t at = 0; at + 5 <= record.size();) {
        if (record[at] != 0x1C)
            break;
        const auto number = static_cast<unsigned char>(record[at + 1]);
        const auto dataset = static_cast<unsigned char>(record[at + 2]);
        std::size_t size = static_cast<unsigned char>(record[at + 3]) << 8 |
                           static_cast<unsigned char>(record[at + 4]);
        std::size_t dataAt = at + 5;
        if (size & 0x8000) { // an extended dataset: the length of the length
            const std::size_t lengthBytes = size & 0x7FFF;
            if (lengthBytes > 4 || dataAt + lengthBytes > record.size())
                break;
            size = 0;
            for (std::size_t i = 0; i < lengthBytes; ++i)
                size = size << 8 | static_cast<unsigned char>(record[dataAt + i]);
            dataAt += lengthBytes;
        }
        const std::string_view data = record.substr(std::min(dataAt, record.size()), size);
        if (number == 1 && dataset == 90)
            charset = data;
        if (number == 2 && dataset == 120 && !haveCaption)
            caption = data, haveCaption = true;
        if (size > record.size() - std::min(dataAt, record.size()))
            break;
        at = dataAt + size;
    }
    caption = caption.substr(0, caption.find('\0'));
    if (charset == "\x1B%G" && IsUtf8(caption))
        return std::string(caption);
    if (charset == "\x1B-A" || charset == "\x1B.A")
        return FromLatin1(caption);
    return FromUnnamedCode(caption);
}

// The first of the texts that is more than a stock text, trimmed; empty when none is.
std::string FirstDescription(std::initializer_list<std::string> texts, const std::string& make,
                             const std::string& model) {
    for (std::string text : texts) {
        text = TrimmedText(std::move(text));
        if (!IsStockText(text, make, model))
            return text;
    }
    return {};
}

std::string UserCommentOf(int fd, const ExifWords& words) {
    if (words.userComment)
        return *words.userComment;
    if (words.userCommentAt < 0)
        return {};
    return UserComment(ReadAt(fd, words.userCommentAt, words.userCommentSize), words.bigEndian);
}

} // namespace

std::string TrimmedText(std::string text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
    };
    std::size_t end = text.size();
    while (end > 0 && blank(text[end - 1]))
        --end;
    std::size_t start = 0;
    while (start < end && blank(text[start]))
        ++start;
    return text.substr(start, end - start);
}

bool IsStockText(const std::string& text, const std::string& make, const std::string& model) {
    const std::string trimmed = TrimmedText(text);
    if (trimmed.empty())
        return true;
    const std::string upper = Upper(trimmed);
    if (upper.starts_with("DCIM"))
        return true;
    // Only question marks: a phone that could not write the owner's letters.
    if (upper.find_first_not_of('?') == std::string::npos)
        return true;
    if (std::find(StockTexts.begin(), StockTexts.end(), upper) != StockTexts.end())
        return true;
    const std::string camera = Upper(TrimmedText(make)), name = Upper(TrimmedText(model));
    return (!camera.empty() && upper == camera) || (!name.empty() && upper == name) ||
           (!camera.empty() && !name.empty() && upper == camera + " " + name);
}

PhotoMetadata ReadPhotoMetadata(int fd, bool wantDescription, bool wantDate) {
    PhotoMetadata metadata;
    ExifWords words;
    std::string xmp, photoshop;
    bool haveExif = false, haveXmp = false;
    JpegSegments segments(fd);
    std::size_t read = 0;
    // The date stands in the Exif block alone: the walk ends there when only the date is asked.
    while (read < MostMetadataRead && !(haveExif && !wantDescription) && segments.Next()) {
        const unsigned marker = segments.Marker();
        if (marker != 0xE1 && !(marker == 0xED && wantDescription))
            continue;
        const std::size_t room = MostMetadataRead - read;
        const std::string head = segments.Payload(XmpHeader.size());
        if (marker == 0xE1 && !haveExif && head.starts_with(ExifHeader)) {
            words = ReadExif(segments, wantDescription, wantDate);
            haveExif = true;
            read += std::min(segments.Size(), room);
        } else if (marker == 0xE1 && wantDescription && !haveXmp && head == XmpHeader) {
            xmp = segments.Payload(room).substr(XmpHeader.size());
            haveXmp = true;
            read += xmp.size();
        } else if (marker == 0xED && head.starts_with(PhotoshopHeader)) {
            // A block too large for one segment goes on in the next ones, each with the header.
            const std::string payload = segments.Payload(room);
            photoshop += payload.substr(std::min(payload.size(), PhotoshopHeader.size()));
            read += payload.size();
        }
    }
    if (wantDescription) {
        metadata.description = FirstDescription(
            {FromUnnamedCode(XmpDescription(xmp)),
             photoshop.empty() ? std::string() : IptcCaption(photoshop), words.imageDescription},
            words.make, words.model);
        if (metadata.description.empty())
            metadata.description =
                FirstDescription({UserCommentOf(fd, words)}, words.make, words.model);
    }
    if (wantDate)
        if (const auto seconds = LocalSeconds(words.dateTime)) {
            TakenTime taken;
            taken.localMicroseconds = *seconds * 1000000 + SubSecondMicroseconds(words.subSeconds);
            taken.offsetMinutes = OffsetMinutes(words.offset);
            metadata.taken = taken;
        }
    return metadata;
}
