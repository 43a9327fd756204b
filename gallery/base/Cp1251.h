// UTF-8 to Windows-1251, the one place where the engine's texts become page bytes.
#pragma once

#include <string>
#include <string_view>

// The Unicode code point of a Windows-1251 byte; 0 for 0x98, which the code page leaves out.
// Pages never need it: it opens the writer's table to the test that checks all 256 bytes.
char32_t Cp1251ToUnicode(unsigned char byte);

// Appends text to out as Windows-1251. A character the code page cannot hold is written as a
// decimal character reference ("&#26085;"); a byte that is not valid UTF-8 as "&#65533;".
void AppendAsCp1251(std::string& out, std::string_view utf8);
