// Descriptions come from cameras, editors and phones of every age: a text file in UTF-8 or in
// Windows-1251, an IPTC field that may or may not say its code, an Exif field that should be
// ASCII and rarely is. Everything is made UTF-8 here, once, and becomes page bytes where the
// pages are written.
#include "gallery/base/TextDecoding.h"

#include "gallery/base/Cp1251.h"
#include "gallery/base/Utf8.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool HighLetter(unsigned char byte) {
    // Windows-1251's Cyrillic letters and Latin-1's accented letters share this range; × and ÷
    // of Latin-1 are the only non-letters in it, and rare enough not to matter here.
    return byte >= 0xC0;
}

bool AsciiLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

} // namespace

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<char32_t> ReferencedCharacter(std::string_view name) {
    if (name == "lt")
        return U'<';
    if (name == "gt")
        return U'>';
    if (name == "amp")
        return U'&';
    if (name == "quot")
        return U'"';
    if (name == "apos")
        return U'\'';
    if (!name.starts_with('#'))
        return std::nullopt;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
        return std::nullopt;
    char32_t c = 0;
    for (const char d : digits) {
        const int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(d))
                              ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                              : -1;
        if (digit < 0 || c > 0x10FFFF)
            return std::nullopt;
        c = c * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    return c;
}

std::string FromCp1251(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const char32_t c = Cp1251ToUnicode(static_cast<unsigned char>(byte));
        AppendUtf8(out, c == 0 ? 0xFFFD : c);
    }
    return out;
}

std::string FromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes)
        AppendUtf8(out, static_cast<unsigned char>(byte));
    return out;
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
    const auto unit = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(bigEndian ? first << 8 | second : second << 8 | first);
    };
    std::size_t at = 0;
    if (bytes.size() >= 2) {
        if (bytes.starts_with("\xFE\xFF"))
            bigEndian = true, at = 2;
        else if (bytes.starts_with("\xFF\xFE"))
            bigEndian = false, at = 2;
    }
    std::string out;
    for (; at + 1 < bytes.size(); at += 2) {
        char32_t c = unit(at);
        if (c >= 0xD800 && c <= 0xDBFF && at + 3 < bytes.size()) {
            const char32_t low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Russian words in Windows-1251 are made of high bytes; French or German words in Latin-1 are
// mostly ASCII letters with an accented one here and there ("Größe", "Café"). Each word of two
// letters or more that holds a high byte votes; a tie, or no vote, goes to Windows-1251, the
// code of the users these pages are for.
std::string FromUnnamedCode(std::string_view bytes) {
    if (IsUtf8(bytes))
        return std::string(bytes);
    int cyrillic = 0, latin = 0;
    int high = 0, letters = 0;
    const auto endWord = [&] {
        if (high > 0 && letters >= 2)
            (high * 2 > letters ? cyrillic : latin) += 1;
        high = letters = 0;
    };
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (HighLetter(byte)) {
            ++high, ++letters;
        } else if (AsciiLetter(byte)) {
            ++letters;
        } else {
            endWord();
        }
    }
    endWord();
    return latin > cyrillic ? FromLatin1(bytes) : FromCp1251(bytes);
}
