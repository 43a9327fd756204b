// A photo's copy for the web: at most 2048 pixels on its longest side, upright, progressive
// JPEG of quality 85, with no metadata but its colour profile and the program's mark. And its
// thumbnail for the overview: the middle square of the upright picture, ThumbnailSide pixels
// (less for a smaller picture), with no metadata but the mark.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

class WebCopy {
public:
    static constexpr int LongestSide = 2048;
    static constexpr int Quality = 85;
    // Three columns of about 120 CSS pixels on a phone that shows three pixels for each.
    static constexpr int ThumbnailSide = 360;
    static constexpr int ThumbnailQuality = 75;

    // The picture cannot be read as a JPEG: empty, truncated, or something else.
    class Unreadable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // The picture is coded in several scans (progressive), so the decoder holds all of its
    // coefficients at once, whatever the copy's size, and they would take more than MostHeld.
    class TooLarge : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    static constexpr std::uintmax_t MostHeld = 144 * 1024 * 1024;
    // A picture held whole above this much waits for heldWhole, so that two such never
    // coincide.
    static constexpr std::uintmax_t HeldAlone = 32 * 1024 * 1024;

    // stop was set while the copy was being made.
    class Stopped : public std::exception {
    public:
        const char* what() const noexcept override { return "The web copy was stopped"; }
    };

    // A picture coded in more scans than this is taken for unreadable: each scan makes the
    // decoder pass over all of the picture's coefficients again, and a file that repeats one
    // scan thousands of times would hold a core for minutes. Encoders write 6 to 18.
    static constexpr int MostScans = 100;

    // The copy's bytes, from a JPEG read through source from its start. The picture streams
    // through the decoder, shrunk by it in eighths and then by area to its final size, so
    // memory stays at the copy's size but for a progressive picture, which the decoder holds
    // whole. Checks stop every few rows. Throws Unreadable, TooLarge or Stopped.
    static std::string Make(std::FILE* source, const std::atomic<bool>& stop,
                            std::mutex* heldWhole = nullptr);

    // The copy, the thumbnail or both from one decode: the thumbnail of both is made from the
    // copy's picture; a thumbnail alone from a picture the decoder shrinks straight to about its
    // size. What is not asked for stays empty.
    struct Made {
        std::string copy;
        std::string thumbnail;
    };
    static Made Make(std::FILE* source, const std::atomic<bool>& stop, std::mutex* heldWhole,
                     bool copy, bool thumbnail);

    // The most bytes the copy of the JPEG open as fd can take, told from its frame header and
    // colour profile alone: what quality 85 makes of noise, the costliest picture, with a
    // margin. 0 when the file holds no picture a copy can be made of.
    static std::uintmax_t MostBytes(int fd);
    // The most bytes a thumbnail can take.
    static std::uintmax_t MostThumbnailBytes();
};
