// Telling a page this program wrote from any other file under a page's name.
#pragma once

#include <cstddef>
#include <string_view>

// How many first bytes of a file IsOwnPageHead needs: as many as the longest head this program
// writes. The head is under 1 KiB but for the style sheet's name, which a page writes as at most
// 6 bytes a byte ("&quot;") or 8 a UTF-16 unit ("&#26085;"): 255 units where names are counted
// so, at most 1,024 bytes (the longest name FUSE passes on) elsewhere.
inline constexpr std::size_t OwnPageHeadBytes = 8192;

// True when bytes, the start of a file, are the head of a page this program wrote: "<HEAD>"
// and then, before "</HEAD>", the generator line naming the program, each on a line of its
// own. Pages of every version say so, with or without the code-page line before it.
bool IsOwnPageHead(std::string_view bytes);
