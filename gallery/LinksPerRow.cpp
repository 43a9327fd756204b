// Reads the strip's row length the way the old spin edit's text was read.
#include "gallery/LinksPerRow.h"

#include <cstdint>

namespace {

// Gives the value of a hexadecimal digit, or -1 when c is no digit or its value is not below base;
// so 'a' is 10 and is refused in base 10.
int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

} // namespace

std::int32_t LinksPerRowFromText(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    } else if (at + 1 < text.size() && text[at] == '0' &&
               (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    // Text that is empty, all blanks, or only a sign or "$" or "0x" prefix with no digits after it
    // gives 1.
    if (at == text.size())
        return 1;
    // The value is kept in 64 bits and checked after each digit, so it passes INT32_MAX before it
    // could wrap: "$80000000" reaches 2147483648 and gives 1.
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0)
            return 1;
        value = value * base + digit;
        if (value > INT32_MAX)
            return 1; // out of range, or negative anyway: either way the minimum
    }
    // "-5" is read as 5 and then refused, and "0" gives 1 as well.
    if (negative || value < 1)
        return 1;
    return static_cast<std::int32_t>(value);
}
