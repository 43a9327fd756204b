// How the number of strip entries per row is read from the spin edit's text.
#pragma once

#include <cstdint>
#include <string_view>

// Leading blanks, an optional sign, then decimal digits or hexadecimal ones after "$" or
// "0x", nothing after them, within 32 bits. Anything else gives 1; so does a value below 1.
std::int32_t LinksPerRowFromText(std::string_view text);
