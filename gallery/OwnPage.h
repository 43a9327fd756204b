// Telling a page this program wrote from any other file under a page's name.
#pragma once

#include <cstddef>
#include <string_view>

// How many first bytes of a file IsOwnPageHead needs.
inline constexpr std::size_t OwnPageHeadBytes = 2048;

// True when bytes, the start of a file, are the head of a page this program wrote: "<HEAD>"
// and then, before "</HEAD>", the generator line naming the program, each on a line of its
// own. Pages of every version say so, with or without the code-page line before it.
bool IsOwnPageHead(std::string_view bytes);
