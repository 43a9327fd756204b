// libjpeg-turbo's libjpeg interface does the work: it shrinks while it decodes (by eighths, in
// the DCT), reads the picture row by row so that a stop is heard within a few rows, and writes
// the colour profile and the comment itself. Its failures arrive by longjmp, so every call
// into it goes through Guarded, whose frame holds nothing that would need destroying.
#include "gallery/photos/WebCopy.h"

#include "gallery/photos/AreaShrink.h"
#include "gallery/photos/ExifFacts.h"
#include "gallery/photos/JpegSegments.h"
#include "gallery/photos/WebCopyMark.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct ErrorManager {
    jpeg_error_mgr library;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// A picture whose data ends before its last row is taken for unreadable, whether the file ends
// there or an end marker comes early: the decoder would fill the rest with grey, which a copy
// must not publish as the photo. Other warnings (bytes to skip between segments, as some
// cameras write) pass.
void EmitMessage(j_common_ptr info, int level) {
    if (level < 0 &&
        (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        ErrorExit(info);
    if (level < 0)
        ++info->err->num_warnings;
}

void SetUpErrors(ErrorManager& manager) {
    jpeg_std_error(&manager.library);
    manager.library.error_exit = ErrorExit;
    manager.library.emit_message = EmitMessage;
    manager.message[0] = '\0';
}

// Runs call, which calls the library and holds nothing with a destructor; a failure the
// library reports becomes Unreadable.
template <class Call> void Guarded(ErrorManager& manager, Call&& call) {
    if (setjmp(manager.jump) != 0)
        throw WebCopy::Unreadable(manager.message);
    call();
}

class Decompressor {
public:
    Decompressor() {
        SetUpErrors(errors);
        info.err = &errors.library;
        Guarded(errors, [this] { jpeg_create_decompress(&info); });
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct info{};
    ErrorManager errors;
};

class Compressor {
public:
    Compressor() {
        SetUpErrors(errors);
        info.err = &errors.library;
        Guarded(errors, [this] { jpeg_create_compress(&info); });
    }
    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    jpeg_compress_struct info{};
    ErrorManager errors;
    unsigned char* buffer = nullptr; // jpeg_mem_dest's
    unsigned long size = 0;
};

struct Picture {
    int width = 0, height = 0, channels = 0;
    J_COLOR_SPACE space = JCS_RGB;
    std::vector<unsigned char> pixels;
};

// The stored picture turned as its Exif orientation says it is seen: 2 mirrored across, 3 half
// a turn, 4 mirrored upside down, 5 mirrored on the main diagonal, 6 a quarter turn clockwise,
// 7 mirrored on the other diagonal, 8 a quarter turn anticlockwise. Each is a read of the stored
// picture with its axes swapped (5 to 8) and either axis run backwards.
Picture Upright(Picture stored, int orientation) {
    if (orientation <= 1 || orientation > 8)
        return stored;
    struct Turn {
        bool swaps, backAcross, backDown;
    };
    static constexpr Turn turns[] = {
        {false, true, false}, {false, true, true}, {false, false, true}, {true, false, false},
        {true, false, true},  {true, true, true},  {true, true, false},
    };
    const Turn turn = turns[orientation - 2];
    const int w = stored.width, h = stored.height;
    Picture seen = stored;
    seen.width = turn.swaps ? h : w;
    seen.height = turn.swaps ? w : h;
    const auto channels = static_cast<std::size_t>(stored.channels);
    for (int y = 0; y < seen.height; ++y) {
        unsigned char* target =
            seen.pixels.data() + static_cast<std::size_t>(y) * seen.width * channels;
        for (int x = 0; x < seen.width; ++x, target += channels) {
            const int across = turn.swaps ? y : x, down = turn.swaps ? x : y;
            const int sx = turn.backAcross ? w - 1 - across : across;
            const int sy = turn.backDown ? h - 1 - down : down;
            const unsigned char* source =
                stored.pixels.data() + (static_cast<std::size_t>(sy) * w + sx) * channels;
            std::copy(source, source + channels, target);
        }
    }
    return seen;
}

// The size on the longest side, the other in proportion, never enlarged.
void FinalSize(int width, int height, int& outWidth, int& outHeight) {
    const int longest = std::max(width, height);
    if (longest <= WebCopy::LongestSide) {
        outWidth = width;
        outHeight = height;
        return;
    }
    const double scale = static_cast<double>(WebCopy::LongestSide) / longest;
    outWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    outHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    (width >= height ? outWidth : outHeight) = WebCopy::LongestSide;
}

// What the decoder keeps of a picture coded in several scans: every coefficient block of
// every component, its rows and columns rounded up to the component's sampling, as libjpeg's
// coefficient buffer holds them. No decoding option (a smaller scale, cropping) makes it less.
std::uintmax_t CoefficientBytes(const jpeg_decompress_struct& info) {
    std::uintmax_t blocks = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& component = info.comp_info[i];
        const auto round = [](std::uintmax_t value, int multiple) {
            return (value + multiple - 1) / multiple * multiple;
        };
        blocks += round(component.width_in_blocks, component.h_samp_factor) *
                  round(component.height_in_blocks, component.v_samp_factor);
    }
    return blocks * sizeof(JBLOCK);
}

void CheckStop(const std::atomic<bool>& stop) {
    if (stop.load(std::memory_order_relaxed))
        throw WebCopy::Stopped();
}

std::string ExifOf(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::string_view(reinterpret_cast<const char*>(marker->data), 6) ==
                std::string_view("Exif\0\0", 6))
            return std::string(reinterpret_cast<const char*>(marker->data), marker->data_length);
    return {};
}

struct Freed {
    void operator()(JOCTET* bytes) const { std::free(bytes); }
};

std::string Encode(const Picture& picture, const std::string& profile) {
    Compressor compressor;
    jpeg_compress_struct& info = compressor.info;
    Guarded(compressor.errors, [&] {
        jpeg_mem_dest(&info, &compressor.buffer, &compressor.size);
        info.image_width = static_cast<JDIMENSION>(picture.width);
        info.image_height = static_cast<JDIMENSION>(picture.height);
        info.input_components = picture.channels;
        info.in_color_space = picture.space;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, WebCopy::Quality, TRUE);
        jpeg_simple_progression(&info);
        jpeg_start_compress(&info, TRUE);
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(WebCopyComment.data()),
                          static_cast<unsigned>(WebCopyComment.size()));
        if (!profile.empty())
            jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(profile.data()),
                                   static_cast<unsigned>(profile.size()));
    });
    const std::size_t stride = static_cast<std::size_t>(picture.width) * picture.channels;
    JSAMPROW rows[16];
    while (info.next_scanline < info.image_height) {
        int count = 0;
        for (; count < 16 && info.next_scanline + count < info.image_height; ++count)
            rows[count] =
                const_cast<JSAMPROW>(picture.pixels.data() + (info.next_scanline + count) * stride);
        Guarded(compressor.errors,
                [&] { jpeg_write_scanlines(&info, rows, static_cast<JDIMENSION>(count)); });
    }
    Guarded(compressor.errors, [&] { jpeg_finish_compress(&info); });
    return std::string(reinterpret_cast<const char*>(compressor.buffer), compressor.size);
}

} // namespace

std::string WebCopy::Make(std::FILE* source, const std::atomic<bool>& stop, std::mutex* heldWhole) {
    Decompressor decompressor;
    jpeg_decompress_struct& info = decompressor.info;
    int headerResult = 0;
    Guarded(decompressor.errors, [&] {
        jpeg_stdio_src(&info, source);
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
        headerResult = jpeg_read_header(&info, TRUE);
    });
    if (headerResult != JPEG_HEADER_OK)
        throw Unreadable("no picture in the file");

    const int orientation = ReadExifFacts(ExifOf(info)).orientation;
    std::string profile;
    {
        JOCTET* bytes = nullptr;
        unsigned size = 0;
        boolean found = FALSE;
        Guarded(decompressor.errors, [&] { found = jpeg_read_icc_profile(&info, &bytes, &size); });
        const std::unique_ptr<JOCTET, Freed> held(bytes);
        if (found && bytes != nullptr)
            profile.assign(reinterpret_cast<const char*>(bytes), size);
    }

    Picture picture;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        picture.space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        picture.space = JCS_CMYK; // written back as the Adobe CMYK it was
        break;
    default:
        picture.space = JCS_RGB;
    }
    info.out_color_space = picture.space;
    int finalWidth = 0, finalHeight = 0;
    FinalSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height), finalWidth,
              finalHeight);
    // The smallest shrink by eighths that still leaves at least the final size.
    info.scale_denom = 8;
    for (unsigned eighths = 1; eighths <= 8; ++eighths) {
        info.scale_num = eighths;
        Guarded(decompressor.errors, [&] { jpeg_calc_output_dimensions(&info); });
        if (static_cast<int>(info.output_width) >= finalWidth &&
            static_cast<int>(info.output_height) >= finalHeight)
            break;
    }
    // A progressive picture is read whole before its first row: a scan at a time, so that a
    // stop is heard meanwhile too.
    const bool progressive = jpeg_has_multiple_scans(&info);
    std::unique_lock<std::mutex> alone;
    if (progressive) {
        const std::uintmax_t held = CoefficientBytes(info);
        if (held > MostHeld)
            throw TooLarge("the picture's coefficients take " + std::to_string(held) + " bytes");
        if (heldWhole != nullptr && held > HeldAlone) {
            alone = std::unique_lock(*heldWhole, std::defer_lock);
            while (!alone.try_lock()) {
                CheckStop(stop);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    info.buffered_image = progressive ? TRUE : FALSE;
    Guarded(decompressor.errors, [&] { jpeg_start_decompress(&info); });
    if (progressive) {
        int state = 0;
        do {
            CheckStop(stop);
            Guarded(decompressor.errors, [&] { state = jpeg_consume_input(&info); });
            if (state == JPEG_SUSPENDED)
                throw Unreadable("the picture ends early");
            if (info.input_scan_number > MostScans)
                throw Unreadable("the picture has more than " + std::to_string(MostScans) +
                                 " scans");
        } while (state != JPEG_REACHED_EOI);
        Guarded(decompressor.errors, [&] { jpeg_start_output(&info, info.input_scan_number); });
    }

    picture.channels = info.output_components;
    picture.width = finalWidth;
    picture.height = finalHeight;
    picture.pixels.resize(static_cast<std::size_t>(finalWidth) * finalHeight * picture.channels);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(width) * picture.channels;
    const bool shrinks = width != finalWidth || height != finalHeight;
    std::vector<unsigned char> rows;
    std::optional<AreaShrink> shrink;
    if (shrinks) {
        rows.resize(stride * 16);
        shrink.emplace(width, height, picture.channels, finalWidth, finalHeight,
                       picture.pixels.data());
    }
    JSAMPROW pointers[16];
    while (info.output_scanline < info.output_height) {
        CheckStop(stop);
        const JDIMENSION first = info.output_scanline;
        const int count = static_cast<int>(std::min<JDIMENSION>(16, info.output_height - first));
        for (int i = 0; i < count; ++i)
            pointers[i] =
                shrinks ? rows.data() + i * stride : picture.pixels.data() + (first + i) * stride;
        JDIMENSION read = 0;
        Guarded(decompressor.errors, [&] {
            read = jpeg_read_scanlines(&info, pointers, static_cast<JDIMENSION>(count));
        });
        if (read == 0)
            throw Unreadable("the picture ends early");
        if (shrinks)
            for (JDIMENSION i = 0; i < read; ++i)
                shrink->AddRow(pointers[i]);
    }
    CheckStop(stop);
    return Encode(Upright(std::move(picture), orientation), profile);
}

std::uintmax_t WebCopy::MostBytes(int fd) {
    // Tables, the JFIF segment and the mark; the profile comes on top.
    std::uintmax_t segments = 2048;
    JpegSegments walk(fd);
    while (walk.Next()) {
        const unsigned marker = walk.Marker();
        if (marker == JPEG_APP0 + 2)
            segments += walk.Size() + 4;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame)
            continue;
        const std::string head = walk.Payload(6);
        if (head.size() < 6)
            return 0;
        const auto byte = [&head](int at) { return static_cast<unsigned char>(head[at]); };
        const int height = byte(1) << 8 | byte(2);
        const int width = byte(3) << 8 | byte(4);
        const int components = byte(5);
        if (width == 0 || height == 0)
            return 0;
        int finalWidth = 0, finalHeight = 0;
        FinalSize(width, height, finalWidth, finalHeight);
        // Thousandths of a byte per pixel: noise at quality 85 took 625 (grey), 696 (colour,
        // its colours sampled at half the size) and 2499 (CMYK, four full planes).
        const std::uintmax_t perMille = components == 4 ? 2750 : 750;
        return static_cast<std::uintmax_t>(finalWidth) * finalHeight * perMille / 1000 + segments;
    }
    return 0;
}
