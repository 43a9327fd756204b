// Photos that describe themselves, put together byte by byte as cameras, editors and phones
// write them: an Exif block with any tags of the first and the Exif folder, an XMP packet, a
// Photoshop block with an IPTC record. The engine's readers play no part in making them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>

namespace described {

struct Tag {
    quint16 tag;
    quint16 type; // 2 ASCII, 7 undefined
    QByteArray value;
};

inline QByteArray Number(quint32 value, int size, bool intel) {
    QByteArray bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes.append(char(value >> (8 * i) & 0xFF));
    if (intel)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// An APP1 payload from "Exif\0\0" on: the first folder with first, pointing to an Exif folder
// with exif when it is not empty. Values longer than four bytes follow their folder.
inline QByteArray Exif(const QList<Tag>& first, const QList<Tag>& exif = {}, bool intel = false) {
    QByteArray tiff = QByteArray(intel ? "II" : "MM") + Number(42, 2, intel) + Number(8, 4, intel);
    const auto folder = [&](QList<Tag> tags) {
        const int start = tiff.size();
        int extra = start + 2 + int(tags.size()) * 12 + 4;
        QByteArray table = Number(quint32(tags.size()), 2, intel), tail;
        for (const Tag& t : tags) {
            const int unit = t.type == 3 ? 2 : t.type == 4 ? 4 : 1;
            table += Number(t.tag, 2, intel) + Number(t.type, 2, intel) +
                     Number(quint32(t.value.size() / unit), 4, intel);
            if (t.value.size() <= 4) {
                table += t.value + QByteArray(4 - t.value.size(), '\0');
            } else {
                table += Number(quint32(extra + tail.size()), 4, intel);
                tail += t.value;
                if (tail.size() % 2)
                    tail += '\0';
            }
        }
        tiff += table + Number(0, 4, intel) + tail;
        return start;
    };
    QList<Tag> firstTags = first;
    if (!exif.isEmpty())
        firstTags.append({0x8769, 4, Number(0, 4, intel)}); // patched below
    std::sort(firstTags.begin(), firstTags.end(),
              [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
    const int firstAt = folder(firstTags);
    if (!exif.isEmpty()) {
        QList<Tag> exifTags = exif;
        std::sort(exifTags.begin(), exifTags.end(),
                  [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
        const int exifAt = folder(exifTags);
        for (int i = 0; i < firstTags.size(); ++i)
            if (firstTags[i].tag == 0x8769)
                tiff.replace(firstAt + 2 + i * 12 + 8, 4, Number(quint32(exifAt), 4, intel));
    }
    return QByteArray("Exif\0\0", 6) + tiff;
}

inline Tag Ascii(quint16 tag, const QByteArray& text) {
    return {tag, 2, text + '\0'};
}
inline Tag ImageDescription(const QByteArray& text) {
    return Ascii(0x010E, text);
}
inline Tag Make(const QByteArray& text) {
    return Ascii(0x010F, text);
}
inline Tag DateTimeOriginal(const QByteArray& text) {
    return Ascii(0x9003, text);
}
inline Tag SubSecTimeOriginal(const QByteArray& text) {
    return Ascii(0x9291, text);
}
inline Tag OffsetTimeOriginal(const QByteArray& text) {
    return Ascii(0x9011, text);
}
// code: "ASCII\0\0\0", "UNICODE\0", eight NULs...
inline Tag UserComment(const QByteArray& code, const QByteArray& text) {
    return {0x9286, 7, code + text};
}
inline QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

// An XMP packet whose dc:description holds these entries, each "lang|text" (text as XML).
inline QByteArray Xmp(const QList<QByteArray>& entries) {
    QByteArray list;
    for (const QByteArray& entry : entries) {
        const int bar = entry.indexOf('|');
        list += "<rdf:li xml:lang=\"" + entry.left(bar) + "\">" + entry.mid(bar + 1) + "</rdf:li>";
    }
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:description><rdf:Alt>" +
           list +
           "</rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>"
           "<?xpacket end=\"w\"?>";
}

// A Photoshop block ("Photoshop 3.0\0" and its resources) with an IPTC record: the coded
// character set (1:90) when charset is not empty, then Caption-Abstract (2:120).
inline QByteArray Iptc(const QByteArray& caption, const QByteArray& charset = {}) {
    const auto dataset = [](int record, int number, const QByteArray& data) {
        return QByteArray(1, 0x1C) + char(record) + char(number) +
               Number(quint32(data.size()), 2, false) + data;
    };
    QByteArray record;
    if (!charset.isEmpty())
        record += dataset(1, 90, charset);
    record += dataset(2, 0, QByteArray("\0\4", 2)) + dataset(2, 120, caption);
    QByteArray resource =
        QByteArray("8BIM\x04\x04\0\0", 8) + Number(quint32(record.size()), 4, false) + record;
    if (record.size() % 2)
        resource += '\0';
    // Another resource first, as Photoshop writes the resolution before the record.
    const QByteArray resolution =
        QByteArray("8BIM\x03\xED\0\0", 8) + Number(16, 4, false) + QByteArray(16, '\x01');
    return QByteArray("Photoshop 3.0\0", 14) + resolution + resource;
}

inline QByteArray Segment(int marker, const QByteArray& payload) {
    return QByteArray(1, '\xFF') + char(marker) + Number(quint32(payload.size() + 2), 2, false) +
           payload;
}
inline QByteArray ExifSegment(const QByteArray& exif) {
    return Segment(0xE1, exif);
}
inline QByteArray XmpSegment(const QByteArray& packet) {
    return Segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet);
}
inline QByteArray IptcSegment(const QByteArray& photoshop) {
    return Segment(0xED, photoshop);
}

// A JPEG file with these segments before a frame header and a scan of a few bytes; scanData
// goes into the scan, where a reader of metadata must never look.
inline QByteArray Photo(const QList<QByteArray>& segments,
                        const QByteArray& scanData = "\x12\x34") {
    QByteArray photo("\xFF\xD8", 2);
    for (const QByteArray& segment : segments)
        photo += segment;
    photo += Segment(0xC0, QByteArray("\x08\x00\x01\x00\x01\x01\x01\x11\x00", 9));
    photo += Segment(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    return photo + scanData + QByteArray("\xFF\xD9", 2);
}

} // namespace described
