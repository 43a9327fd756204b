// The Windows-1251 code page and the one conversion from UTF-8 into it.
#include "gallery/base/Cp1251.h"

#include "gallery/base/Utf8.h"

#include <array>
#include <charconv>

namespace {

// 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order. 0x98 is unassigned.
constexpr std::array<char16_t, 64> UpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

constexpr char32_t Invalid = 0xFFFD;

// Returns 0 when the code page has no byte for the character.
unsigned char ByteFor(char32_t c) {
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    if (c >= 0x0410 && c <= 0x044F)
        return static_cast<unsigned char>(c - 0x0410 + 0xC0);
    for (std::size_t i = 0; i < UpperHalf.size(); ++i)
        if (UpperHalf[i] != 0 && UpperHalf[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// Decodes one UTF-8 character at text[at], advancing at past it; bytes that form no
// well-formed sequence yield Invalid, once for each maximal invalid piece, as browsers do.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
        at += Utf8InvalidLength(text, at);
        return Invalid;
    }
    const char32_t c = Utf8CodePoint(text, at, length);
    at += length;
    return c;
}

} // namespace

char32_t Cp1251ToUnicode(unsigned char byte) {
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return 0x0410 + (byte - 0xC0);
    return UpperHalf[byte - 0x80];
}

void AppendAsCp1251(std::string& out, std::string_view utf8) {
    std::size_t at = 0;
    while (at < utf8.size()) {
        // Runs of ASCII, by far the most of a page, are copied as they stand.
        std::size_t end = at;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80)
            ++end;
        out.append(utf8.data() + at, end - at);
        at = end;
        if (at == utf8.size())
            break;
        const char32_t c = NextCodePoint(utf8, at);
        if (const unsigned char byte = ByteFor(c); byte != 0) {
            out.push_back(static_cast<char>(byte));
        } else {
            char digits[16];
            const auto result =
                std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long>(c));
            out.append("&#");
            out.append(digits, result.ptr);
            out.push_back(';');
        }
    }
}
