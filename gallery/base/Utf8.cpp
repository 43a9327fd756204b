// UTF-8 as Unicode defines it well-formed: the second byte's range is narrowed to refuse
// overlong forms, surrogates and code points above U+10FFFF.
#include "gallery/base/Utf8.h"

namespace {

// Of the sequence whose first byte is text[at]: the length it must have (0 when that byte
// begins none) and how many of its first bytes are as they must be.
struct Sequence {
    std::size_t length;
    std::size_t right;
};

Sequence Examine(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {1, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrowed to refuse overlong
    unsigned char high = 0xBF; // forms, surrogates and code points above U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 0};
    }
    std::size_t right = 1;
    while (right < length && at + right < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + right]);
        if (next < (right == 1 ? low : 0x80) || next > (right == 1 ? high : 0xBF))
            break;
        ++right;
    }
    return {length, right};
}

} // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const Sequence sequence = Examine(text, at);
    return sequence.right == sequence.length ? sequence.length : 0;
}

std::size_t Utf8InvalidLength(std::string_view text, std::size_t at) {
    const Sequence sequence = Examine(text, at);
    return sequence.right > 0 ? sequence.right : 1;
}

char32_t Utf8CodePoint(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1)
        return lead;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t n = 1; n < length; ++n)
        c = (c << 6) | (static_cast<unsigned char>(text[at + n]) & 0x3F);
    return c;
}
