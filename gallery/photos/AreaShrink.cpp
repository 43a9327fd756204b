// A box filter with fractional edges: exact for the small ratios left after a decoder's shrink
// by eighths, and no ringing on the sharp edges of text and horizons.
#include "gallery/photos/AreaShrink.h"

#include <algorithm>
#include <cmath>

// Each output pixel covers input span [o * scale, (o + 1) * scale), and every weight is the
// covered part divided by scale, so one pixel's weights add up to 1. For in 5 and out 2, scale is
// 2.5: output 0 gets from 0 with weights 0.4, 0.4, 0.2, and output 1 gets from 2 with 0.2, 0.4,
// 0.4.
std::vector<AreaShrink::Share> AreaShrink::Shares(int in, int out) {
    std::vector<Share> shares(static_cast<std::size_t>(out));
    const double scale = static_cast<double>(in) / out;
    for (int o = 0; o < out; ++o) {
        const double begin = o * scale;
        // Clamped to in so that rounding in (o + 1) * scale never reaches past the last input
        // pixel.
        const double end = std::min<double>(in, (o + 1) * scale);
        Share& share = shares[static_cast<std::size_t>(o)];
        share.from = static_cast<int>(std::floor(begin));
        for (int i = share.from; i < in && i < end; ++i) {
            const double covered = std::min<double>(i + 1, end) - std::max<double>(i, begin);
            // Slivers under 1e-9 come from rounding, not real cover, and get no weight.
            if (covered > 1e-9)
                share.weights.push_back(static_cast<float>(covered / scale));
        }
    }
    return shares;
}

// Column shares are worked out once here; rows use rowScale_ as each arrives, since they come one
// at a time.
AreaShrink::AreaShrink(int width, int height, int channels, int outWidth, int outHeight,
                       unsigned char* out)
    : width_(width), height_(height), channels_(channels), outWidth_(outWidth),
      outHeight_(outHeight), out_(out), columns_(Shares(width, outWidth)),
      shrunkRow_(static_cast<std::size_t>(outWidth) * channels),
      rowScale_(static_cast<double>(height) / outHeight) {
    // Both open output rows start at zero, one float per output byte.
    for (auto& sums : sums_)
        sums.assign(shrunkRow_.size(), 0.0f);
}

// Rows after the last (inRow_ at height_) are ignored. Each row is first shrunk across into
// shrunkRow_, then added to the open output rows, then finished rows are written.
void AreaShrink::AddRow(const unsigned char* row) {
    if (inRow_ >= height_)
        return;
    const auto channels = static_cast<std::size_t>(channels_);
    for (int x = 0; x < outWidth_; ++x) {
        const Share& share = columns_[static_cast<std::size_t>(x)];
        float* target = &shrunkRow_[static_cast<std::size_t>(x) * channels];
        std::fill(target, target + channels, 0.0f);
        const unsigned char* source = row + static_cast<std::size_t>(share.from) * channels;
        for (const float weight : share.weights) {
            for (std::size_t c = 0; c < channels; ++c)
                target[c] += weight * source[c];
            source += channels;
        }
    }
    // The input row's part of each output row it falls in: at most two, as rows only shrink.
    const double begin = inRow_, end = inRow_ + 1.0;
    // For height 5 and outHeight 2 (rowScale_ 2.5), input row 2 spans [2, 3) and gives 0.5 / 2.5 =
    // 0.2 of itself to output row 0 and 0.2 to output row 1.
    for (int o = next_; o < outHeight_ && o <= next_ + 1; ++o) {
        const double covered = std::min(end, (o + 1) * rowScale_) - std::max(begin, o * rowScale_);
        if (covered <= 1e-9)
            continue;
        const auto weight = static_cast<float>(covered / rowScale_);
        std::vector<float>& sums = sums_[o - next_];
        for (std::size_t i = 0; i < sums.size(); ++i)
            sums[i] += weight * shrunkRow_[i];
    }
    ++inRow_;
    // Output row next_ is complete once the input reaches its end, (next_ + 1) * rowScale_. In the
    // example above, after row 2 inRow_ is 3 ≥ 2.5, so row 0 is written. After the last input row,
    // every output row still open is written.
    while (next_ < outHeight_ && (inRow_ >= height_ || inRow_ >= (next_ + 1) * rowScale_ - 1e-9))
        Emit(next_);
}

// Writes sums_[0], rounded and clamped to 0..255. The swap then makes the next row's partial sums
// the first open row and clears the second for the row after it.
void AreaShrink::Emit(int outRow) {
    std::vector<float>& sums = sums_[0];
    unsigned char* target = out_ + static_cast<std::size_t>(outRow) * sums.size();
    for (std::size_t i = 0; i < sums.size(); ++i)
        target[i] = static_cast<unsigned char>(std::clamp(sums[i] + 0.5f, 0.0f, 255.0f));
    std::swap(sums_[0], sums_[1]);
    std::fill(sums_[1].begin(), sums_[1].end(), 0.0f);
    ++next_;
}
