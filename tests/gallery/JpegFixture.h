// Camera-like JPEG files for the web-copy tests, written with libjpeg directly so that every
// segment a camera writes (Exif with GPS, serial number, owner and thumbnail; XMP; an ICC
// profile; a comment) and every coding (grey, CMYK, progressive, arithmetic) can be asked for.
// The Exif block is put together by hand here, not by the engine's reader.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <string>
#include <vector>

// Where an Exif block puts what it holds, as cameras and phones differ.
struct ExifLayout {
    bool intel = false;           // "II", little-endian, as most phones write
    int beforeFirstFolder = 0;    // bytes between the TIFF header and the first folder
    int makerNote = 0;            // bytes of a maker note in the Exif folder, before the GPS folder
    bool zeroCoordinates = false; // latitude and longitude 0/0, as a receiver without a fix
};

struct JpegOptions {
    J_COLOR_SPACE space = JCS_RGB; // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    bool progressive = false;
    bool arithmetic = false;
    int quality = 95;
    QByteArray exif; // APP1 payload from "Exif\0\0" on
    QByteArray xmp;  // the XMP packet
    QByteArray icc;  // the profile's bytes
    QByteArray comment;
    QByteArray secondExif; // another APP1 payload from "Exif\0\0" on, after the first
    bool exifLast = false; // the Exif segments after the XMP packet, the profile and the comment
};

// An Exif block, big-endian unless layout says otherwise: orientation (0 leaves it out), owner
// (Artist), a body serial number in the Exif folder, coordinates in the GPS folder, and a
// thumbnail.
inline QByteArray ExifBlock(int orientation, bool gps, const QByteArray& owner = "Ivan Petrov",
                            const QByteArray& serial = "SN-4471-0092",
                            const QByteArray& thumbnail = {}, const ExifLayout& layout = {}) {
    struct Entry {
        quint16 tag, type;
        quint32 count;
        QByteArray data; // the value, padded to 4 bytes in place, or stored after the folder
        bool pointer;    // data is a folder's offset, filled in later
    };
    // Numbers in the block's byte order (the names say big-endian, the default).
    auto be16 = [&layout](quint16 v) {
        QByteArray b;
        b.append(char(v >> 8)).append(char(v & 0xFF));
        if (layout.intel)
            std::reverse(b.begin(), b.end());
        return b;
    };
    auto be32 = [&layout](quint32 v) {
        QByteArray b;
        b.append(char(v >> 24)).append(char(v >> 16 & 0xFF)).append(char(v >> 8 & 0xFF));
        b.append(char(v & 0xFF));
        if (layout.intel)
            std::reverse(b.begin(), b.end());
        return b;
    };
    auto rationals = [&](std::vector<quint32> values) {
        QByteArray data;
        for (quint32 v : values)
            data += be32(v) + be32(1);
        return data;
    };
    // Writes folders one after another from offset 8 of the TIFF file.
    QByteArray tiff = (layout.intel ? "II" : "MM") + be16(42) + be32(8 + layout.beforeFirstFolder) +
                      QByteArray(layout.beforeFirstFolder, '\0');
    auto folder = [&](std::vector<Entry> entries, quint32 next = 0) {
        const quint32 start = tiff.size();
        quint32 extra = start + 2 + entries.size() * 12 + 4;
        QByteArray table = be16(entries.size()), tail;
        for (const Entry& e : entries) {
            table += be16(e.tag) + be16(e.type) + be32(e.count);
            if (e.data.size() <= 4) {
                table += e.data + QByteArray(4 - e.data.size(), '\0');
            } else {
                table += be32(extra + tail.size());
                tail += e.data;
                if (tail.size() % 2)
                    tail += '\0';
            }
        }
        tiff += table + be32(next) + tail;
        return start;
    };
    // Folder sizes are fixed, so the offsets of later folders can be worked out afterwards:
    // write with placeholders, then patch the pointers.
    std::vector<Entry> first;
    if (orientation > 0)
        first.push_back({0x0112, 3, 1, be16(orientation), false});
    first.push_back({0x013B, 2, quint32(owner.size() + 1), owner + '\0', false});
    first.push_back({0x8769, 4, 1, be32(0), true});
    if (gps)
        first.push_back({0x8825, 4, 1, be32(0), true});
    const quint32 firstAt = folder(first, 0);
    std::vector<Entry> exifEntries{{0xA431, 2, quint32(serial.size() + 1), serial + '\0', false}};
    if (layout.makerNote > 0)
        exifEntries.push_back(
            {0x927C, 7, quint32(layout.makerNote), QByteArray(layout.makerNote, 'M'), false});
    const quint32 exifAt = folder(exifEntries);
    const std::vector<quint32> zero{0, 0, 0};
    const std::vector<quint32> latitude =
        layout.zeroCoordinates ? zero : std::vector<quint32>{55, 45, 21};
    const std::vector<quint32> longitude =
        layout.zeroCoordinates ? zero : std::vector<quint32>{37, 37, 4};
    quint32 gpsAt = 0;
    if (gps)
        gpsAt = folder({{0x0001, 2, 2, QByteArray("N\0", 2), false},
                        {0x0002, 5, 3, rationals(latitude), false},
                        {0x0003, 2, 2, QByteArray("E\0", 2), false},
                        {0x0004, 5, 3, rationals(longitude), false}});
    quint32 thumbAt = 0;
    if (!thumbnail.isEmpty()) {
        thumbAt =
            folder({{0x0201, 4, 1, be32(0), false}, {0x0202, 4, 1, be32(thumbnail.size()), false}});
        const quint32 dataAt = tiff.size();
        tiff += thumbnail;
        tiff.replace(thumbAt + 2 + 8, 4, be32(dataAt));
    }
    // Patch the pointers of the first folder, in the order they were added.
    int slot = 0;
    for (const Entry& e : first) {
        if (e.pointer)
            tiff.replace(firstAt + 2 + slot * 12 + 8, 4, be32(e.tag == 0x8769 ? exifAt : gpsAt));
        ++slot;
    }
    if (thumbAt)
        tiff.replace(firstAt + 2 + first.size() * 12, 4, be32(thumbAt));
    return QByteArray("Exif\0\0", 6) + tiff;
}

namespace jpegfixture {
struct Errors {
    jpeg_error_mgr library;
    std::jmp_buf jump;
};
[[noreturn]] inline void Fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}
} // namespace jpegfixture

// The picture as a JPEG file's bytes; CMYK is written as Adobe does (inverted) from the RGB.
inline QByteArray EncodeJpeg(const QImage& source, const JpegOptions& options = {}) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    const int channels = options.space == JCS_GRAYSCALE ? 1 : options.space == JCS_CMYK ? 4 : 3;
    std::vector<unsigned char> pixels(std::size_t(image.width()) * image.height() * channels);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            unsigned char* p = &pixels[(std::size_t(y) * image.width() + x) * channels];
            if (channels == 1) {
                p[0] = static_cast<unsigned char>(qGray(c.rgb()));
            } else if (channels == 3) {
                p[0] = c.red(), p[1] = c.green(), p[2] = c.blue();
            } else {
                const int k = 255 - std::max({c.red(), c.green(), c.blue()});
                p[3] = 255 - k;
                p[0] = k == 255 ? 255 : 255 - (255 - c.red() - k) * 255 / (255 - k);
                p[1] = k == 255 ? 255 : 255 - (255 - c.green() - k) * 255 / (255 - k);
                p[2] = k == 255 ? 255 : 255 - (255 - c.blue() - k) * 255 / (255 - k);
            }
        }
    jpeg_compress_struct info{};
    jpegfixture::Errors errors;
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = jpegfixture::Fail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump) != 0)
        qFatal("cannot write the test picture");
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.width();
    info.image_height = image.height();
    info.input_components = channels;
    info.in_color_space = options.space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&info);
    info.arith_code = options.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    const auto writeExif = [&] {
        for (const QByteArray& exif : {options.exif, options.secondExif})
            if (!exif.isEmpty())
                jpeg_write_marker(&info, JPEG_APP0 + 1,
                                  reinterpret_cast<const JOCTET*>(exif.constData()), exif.size());
    };
    if (!options.exifLast)
        writeExif();
    if (!options.xmp.isEmpty()) {
        const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + options.xmp;
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(xmp.constData()),
                          xmp.size());
    }
    if (!options.icc.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(options.icc.constData()),
                               options.icc.size());
    if (!options.comment.isEmpty())
        jpeg_write_marker(&info, JPEG_COM,
                          reinterpret_cast<const JOCTET*>(options.comment.constData()),
                          options.comment.size());
    if (options.exifLast)
        writeExif();
    const std::size_t stride = std::size_t(image.width()) * channels;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[info.next_scanline * stride];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), int(size));
    std::free(buffer);
    return bytes;
}
