// Shrinks an image that arrives row by row, each output pixel the mean of the input area it
// covers: the rest of the way after a decoder's own shrinking, never enlarging.
#pragma once

#include <cstddef>
#include <vector>

class AreaShrink {
public:
    // Input of width x height pixels with channels bytes each, output of outWidth x outHeight
    // (each at most the input's and at least 1) into out, rows packed.
    AreaShrink(int width, int height, int channels, int outWidth, int outHeight,
               unsigned char* out);

    // Takes the next input row (width * channels bytes).
    void AddRow(const unsigned char* row);

private:
    struct Share {
        int from; // first input pixel
        std::vector<float> weights;
    };
    static std::vector<Share> Shares(int in, int out);
    void Emit(int outRow);

    int width_, height_, channels_, outWidth_, outHeight_;
    unsigned char* out_;
    std::vector<Share> columns_;
    std::vector<float> shrunkRow_; // the input row shrunk across
    std::vector<float> sums_[2];   // output rows open: row next_ and next_ + 1
    int inRow_ = 0;
    int next_ = 0; // the first output row not yet written
    double rowScale_;
};
