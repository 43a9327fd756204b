// UTF-8 as Unicode defines it well-formed: the second byte's range is narrowed to refuse
// overlong forms, surrogates and code points above U+10FFFF.
#include "gallery/Utf8.h"

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return 1;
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
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t n = 1; n < length; ++n) {
        const auto next = static_cast<unsigned char>(text[at + n]);
        if (next < (n == 1 ? low : 0x80) || next > (n == 1 ? high : 0xBF))
            return 0;
    }
    return length;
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
