// Camera-like photos for the benchmarks, written with libjpeg.
#pragma once

#include "../tests/gallery/JpegFixture.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <jpeglib.h>
#include <random>
#include <vector>

// A camera-like photo: smooth light with fine grain, so it compresses as photos do
// (about 8 to 10 MB at 24 MP, quality 92), with Exif, GPS and an orientation.
inline QByteArray Photo(int width, int height, unsigned seed, bool progressive, int orientation) {
    // A fixed seed makes the same photo bytes on every call, so benchmark runs compare like with
    // like.
    std::mt19937 random(seed);
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = &pixels[std::size_t(y) * width * 3];
        for (int x = 0; x < width; ++x) {
            // The grain runs from -12 to 11 on each channel, which keeps neighbouring pixels from
            // being identical.
            const int grain = int(random() % 24) - 12;
            const double u = double(x) / width, v = double(y) / height;
            // The seed term shifts the red level per photo; for example, seed 3 adds (3 * 13) % 40
            // = 39.
            row[3 * x] = static_cast<unsigned char>(
                std::clamp(int(120 + 90 * u * (1 - v) + grain + (seed * 13) % 40), 0, 255));
            row[3 * x + 1] =
                static_cast<unsigned char>(std::clamp(int(60 + 150 * v + grain), 0, 255));
            row[3 * x + 2] =
                static_cast<unsigned char>(std::clamp(int(200 - 120 * u * v + grain), 0, 255));
        }
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // libjpeg's defaults depend on in_color_space, so the colour space must be set before this
    // call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts markers only after jpeg_start_compress and before the first scanline, which
    // is why the Exif block goes here.
    const QByteArray exif = ExifBlock(orientation, true, "Owner", "SN-1", QByteArray(6000, 'T'));
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                      exif.size());
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[std::size_t(info.next_scanline) * width * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied out before the libjpeg-allocated buffer is freed with free.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}
