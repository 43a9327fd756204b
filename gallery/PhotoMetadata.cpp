// One walk of a photo's segments (JpegSegments) collects the three blocks that may describe it:
// the Exif block, the XMP packet and the Photoshop block with its IPTC record. Editors write
// XMP, older ones and news agencies IPTC, cameras Exif; the order of the sources is the order
// in which people rather than machines are likely to have written them.
#include "gallery/PhotoMetadata.h"

#include "gallery/JpegSegments.h"
#include "gallery/TextDecoding.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <memory>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Each segment is identified by the first bytes of its payload. The XMP header is the longest of
// the three, so its size is how much is peeked.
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

// Converts byte by byte with std::toupper, so the stock-text comparisons ignore letter case.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// ---- Exif

struct ExifDataRelease {
    // Lets unique_ptr release the ExifData that exif_data_new returned, on every return path of
    // ReadExif.
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// An ASCII entry's bytes up to its first NUL.
std::string AsciiValue(ExifContent* folder, ExifTag tag) {
    // A missing folder, a missing entry or an entry without data all give an empty string. If
    // there is no NUL, find returns npos and substr keeps every byte.
    ExifEntry* entry = folder ? exif_content_get_entry(folder, tag) : nullptr;
    if (entry == nullptr || entry->data == nullptr)
        return {};
    const std::string_view bytes(reinterpret_cast<const char*>(entry->data), entry->size);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

// UserComment: eight bytes that name the code, then the text.
std::string UserComment(ExifContent* folder, ExifByteOrder order) {
    // The first 8 bytes name the encoding. An entry shorter than that gives no text.
    ExifEntry* entry = folder ? exif_content_get_entry(folder, EXIF_TAG_USER_COMMENT) : nullptr;
    if (entry == nullptr || entry->data == nullptr || entry->size < 8)
        return {};
    const std::string_view bytes(reinterpret_cast<const char*>(entry->data), entry->size);
    const std::string_view code = bytes.substr(0, 8), text = bytes.substr(8);
    if (code == "UNICODE\0"sv) {
        // UTF-16 is read big-endian when the block is in Motorola order, otherwise little-endian,
        // and the result is cut at the first NUL.
        std::string decoded = FromUtf16(text, order == EXIF_BYTE_ORDER_MOTOROLA);
        return decoded.substr(0, decoded.find('\0'));
    }
    const std::string_view untilNul = text.substr(0, text.find('\0'));
    if (code == "ASCII\0\0\0"sv || code == "\0\0\0\0\0\0\0\0"sv)
        return FromUnnamedCode(untilNul);
    return {}; // JIS, or a code nobody names: not read
}

// The raw Exif strings for one photo. Fields whose group was not asked for stay empty.
struct ExifWords {
    std::string imageDescription, userComment, make, model;
    std::string dateTime, subSeconds, offset;
};

// When wantDescription is false, the description, comment, make and model stay empty. When
// wantDate is false, the three date strings stay empty. A block that libexif cannot load leaves
// empty folders, and these give empty strings through AsciiValue.
ExifWords ReadExif(std::string_view block, bool wantDescription, bool wantDate) {
    ExifWords words;
    const std::unique_ptr<ExifData, ExifDataRelease> data(exif_data_new());
    if (!data)
        return words;
    // Read as it is: nothing added, nothing corrected, the maker's notes not parsed.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(block.data()),
                        static_cast<unsigned>(block.size()));
    // IFD 0 holds the description, make and model. The Exif folder holds the user comment and the
    // original date, sub-seconds and offset.
    ExifContent* first = data->ifd[EXIF_IFD_0];
    ExifContent* exif = data->ifd[EXIF_IFD_EXIF];
    if (wantDescription) {
        words.imageDescription = FromUnnamedCode(AsciiValue(first, EXIF_TAG_IMAGE_DESCRIPTION));
        words.userComment = UserComment(exif, exif_data_get_byte_order(data.get()));
        words.make = FromUnnamedCode(AsciiValue(first, EXIF_TAG_MAKE));
        words.model = FromUnnamedCode(AsciiValue(first, EXIF_TAG_MODEL));
    }
    if (wantDate) {
        // The date strings are kept raw. LocalSeconds, SubSecondMicroseconds and OffsetMinutes
        // decide later whether they are valid.
        words.dateTime = AsciiValue(exif, EXIF_TAG_DATE_TIME_ORIGINAL);
        words.subSeconds = AsciiValue(exif, EXIF_TAG_SUB_SEC_TIME_ORIGINAL);
        words.offset = AsciiValue(exif, EXIF_TAG_OFFSET_TIME_ORIGINAL);
    }
    return words;
}

// ---- Dates

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    // Fails when the range runs past the text or holds a non-digit. On failure, value may hold a
    // partial number, so callers must use it only after true.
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
    // Fixed positions: year 0–3, month 5–6, day 8–9, hour 11–12, minute 14–15, second 17–18. Any
    // text after position 18 is ignored.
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
    // year < 1800 rejects the all-zero date, and date.ok() rejects month or day 0. A leap second
    // of 60 is accepted but counted as 59.
    if (year < 1800 || !date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // The result counts seconds of local wall time as if it were UTC. For example, 1970:01:02
    // 00:00:01 gives 86401.
    const auto days = sys_days(date).time_since_epoch().count();
    return std::int64_t{days} * 86400 + hour * 3600 + minute * 60 + std::min(second, 59);
}

// "123" of SubSecTimeOriginal is 0.123 s; blanks around it are allowed, anything else is none.
std::int64_t SubSecondMicroseconds(std::string_view text) {
    // Trims spaces at both ends only. A blank or empty field therefore gives 0.
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    std::int64_t micro = 0;
    std::size_t used = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        // Only the first six digits count, and extra digits are dropped rather than rounded. The
        // padding loop then scales short fractions. For example, "123" gives 123 after three
        // digits, then × 1000 gives 123000 µs.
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
    // The sign, two hour digits, a colon and two minute digits are required. Hours above 14 are
    // rejected. For example, "-05:30" gives -330.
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
    // Anything that is not a known entity is copied as is, including a lone '&', an entity name
    // longer than 12 characters, or an unknown name. The text is then copied on from the next
    // character.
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
        const std::string_view name = raw.substr(at + 1, end - at - 1);
        if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "amp")
            out.push_back('&');
        else if (name == "quot")
            out.push_back('"');
        else if (name == "apos")
            out.push_back('\'');
        else if (name.starts_with('#')) {
            // "&#65;" is decimal and "&#x41;" is hexadecimal. A name with no digits, such as "&#;"
            // or "&#x;", leaves the '&' as plain text.
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            char32_t c = 0;
            bool any = false;
            for (const char d : name.substr(hex ? 2 : 1)) {
                const int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                                  : hex && std::isxdigit(static_cast<unsigned char>(d))
                                      ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                                      : -1;
                if (digit < 0 || c > 0x10FFFF) {
                    any = false;
                    break;
                }
                c = c * (hex ? 16 : 10) + static_cast<char32_t>(digit);
                any = true;
            }
            if (!any) {
                out.push_back(raw[at++]);
                continue;
            }
            AppendUtf8(out, c);
        } else {
            out.push_back(raw[at++]);
            continue;
        }
        at = end + 1;
    }
    return out;
}

// The value of attribute name within a start tag.
std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name) {
    // A match counts only at the start of the tag or after whitespace, so "xdc:description" does
    // not match "dc:description". Spaces and tabs are allowed around '='.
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
        // The value ends at the next instance of the opening quote character, so single and double
        // quotes each close only themselves. An unclosed quote ends the search with no value.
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
    // With no dc:description element, each rdf:Description start tag is searched for the attribute
    // form. The first tag that has it wins.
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
    // A self-closing <dc:description/> has no text.
    if (tagEnd == std::string_view::npos || packet[tagEnd - 1] == '/')
        return {};
    // A packet cut short (a damaged file) gives no description rather than half of one.
    const std::size_t end = packet.find(Close, tagEnd);
    if (end == std::string_view::npos)
        return {};
    const std::string_view body = packet.substr(tagEnd + 1, end - tagEnd - 1);

    std::optional<std::string_view> russian, fallback, first;
    // Each rdf:li is read up to the next "</rdf:li>". An empty <rdf:li/> counts as an empty text.
    // The language tag is compared in upper case, so "ru-RU" and "RU" both match.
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
    // When the property has no rdf:li but holds text without tags, the plain-element form, that
    // text is taken whole.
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
    // Each resource is a 4-byte type, a 2-byte id, a Pascal name padded to an even length, a
    // 4-byte size, and data padded to even. For example, nameLength 3 gives 3 + 2 = 5, rounded
    // down to 4, so the size field starts at at + 10. An unknown type stops the walk.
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
        // Resource 0x0404 holds the IPTC record. It is taken even when cut short by the end of the
        // block.
        if (id == 0x0404) {
            record = data;
            break;
        }
        // A size running past the block ends the walk before the next offset is computed.
        if (size > resources.size() - dataAt)
            break;
        at = dataAt + ((size + 1) & ~std::size_t{1});
    }

    std::string_view charset, caption;
    bool haveCaption = false;
    // Each dataset starts with 0x1C, then the record number, the dataset number and a 2-byte size.
    // Only the first caption is kept. Each later 1:90 replaces the charset.
    for (std::size_t at = 0; at + 5 <= record.size();) {
        if (record[at] != 0x1C)
            break;
        const auto number = static_cast<unsigned char>(record[at + 1]);
        const auto dataset = static_cast<unsigned char>(record[at + 2]);
        std::size_t size = static_cast<unsigned char>(record[at + 3]) << 8 |
                           static_cast<unsigned char>(record[at + 4]);
        std::size_t dataAt = at + 5;
        // With the high bit set, the low bits give how many size bytes follow, and more than 4
        // stops the walk.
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
    // UTF-8 is trusted only when the bytes really are valid UTF-8. Otherwise, like an unnamed
    // charset, the code is guessed by FromUnnamedCode.
    if (charset == "\x1B%G" && IsUtf8(caption))
        return std::string(caption);
    if (charset == "\x1B-A" || charset == "\x1B.A")
        return FromLatin1(caption);
    return FromUnnamedCode(caption);
}

// The first of the texts that is more than a stock text, trimmed.
std::string FirstDescription(std::initializer_list<std::string> texts, const std::string& make,
                             const std::string& model) {
    // The texts are tried in the order given, and each is trimmed before the stock check. The text
    // that is returned is the trimmed one.
    for (std::string text : texts) {
        text = TrimmedText(std::move(text));
        if (!IsStockText(text, make, model))
            return text;
    }
    return {};
}

} // namespace

// Treats NUL as blank along with whitespace, since fixed-size Exif fields are often padded with
// NULs.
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

// Empty text, text starting with "DCIM", text of only question marks, a listed camera text, or the
// make, the model or "make model" all count as stock. The comparison ignores case and the
// surrounding blanks.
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
    std::string exif, xmp, photoshop;
    bool haveExif = false, haveXmp = false;
    JpegSegments segments(fd);
    std::size_t read = 0;
    // Stops once MostMetadataRead bytes of payload have been taken, or when the segments run out.
    // Only APP1 (0xE1) segments are considered, plus APP13 (0xED) when a description is wanted.
    while (read < MostMetadataRead && segments.Next()) {
        const unsigned marker = segments.Marker();
        if (marker != 0xE1 && !(marker == 0xED && wantDescription))
            continue;
        // room is what is left of the budget, so the last block taken may be cut short.
        const std::size_t room = MostMetadataRead - read;
        const std::string head = segments.Payload(XmpHeader.size());
        // Only the first Exif block and the first XMP packet are kept, and later ones are skipped.
        // XMP is read only when a description is wanted.
        if (marker == 0xE1 && !haveExif && head.starts_with(ExifHeader)) {
            exif = segments.Payload(room);
            haveExif = true;
            read += exif.size();
        } else if (marker == 0xE1 && wantDescription && !haveXmp && head == XmpHeader) {
            xmp = segments.Payload(room).substr(XmpHeader.size());
            haveXmp = true;
            read += xmp.size();
        } else if (marker == 0xED && head.starts_with(PhotoshopHeader)) {
            // A block too large for one segment goes on in the next ones, each with the header.
            const std::string payload = segments.Payload(room);
            // The header is stripped from each Photoshop segment before joining, so the resources
            // run on across segment boundaries.
            photoshop += payload.substr(std::min(payload.size(), PhotoshopHeader.size()));
            read += payload.size();
        }
    }
    // The description sources are tried in this order: XMP, IPTC caption, Exif ImageDescription,
    // then UserComment.
    const ExifWords words = haveExif ? ReadExif(exif, wantDescription, wantDate) : ExifWords{};
    if (wantDescription)
        metadata.description =
            FirstDescription({FromUnnamedCode(XmpDescription(xmp)),
                              photoshop.empty() ? std::string() : IptcCaption(photoshop),
                              words.imageDescription, words.userComment},
                             words.make, words.model);
    // Without a valid original date, no taken time is set, even if sub-seconds or an offset were
    // present. The offset stays empty when its field is blank or malformed.
    if (wantDate)
        if (const auto seconds = LocalSeconds(words.dateTime)) {
            TakenTime taken;
            taken.localMicroseconds = *seconds * 1000000 + SubSecondMicroseconds(words.subSeconds);
            taken.offsetMinutes = OffsetMinutes(words.offset);
            metadata.taken = taken;
        }
    return metadata;
}
