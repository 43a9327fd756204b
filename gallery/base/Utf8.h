// The one reading of UTF-8 in the engine: which bytes form a character, and which character.
#pragma once

#include <cstddef>
#include <string_view>

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the byte there starts
// none: overlong forms, surrogates, code points above U+10FFFF and cut sequences included.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// Where Utf8SequenceLength gives 0: how many bytes from text[at] stand for one U+FFFD, as
// browsers read them (the maximal subpart of a well-formed sequence, or the one byte that
// begins none): "E2 82" is one, "E0 80" two, "ED A0 80" three.
std::size_t Utf8InvalidLength(std::string_view text, std::size_t at);

// The code point of the well-formed sequence of length bytes at text[at].
char32_t Utf8CodePoint(std::string_view text, std::size_t at, std::size_t length);
