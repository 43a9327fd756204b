// Texts that photos and their text files carry, in whatever code they were written, made UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether every byte of text belongs to a well-formed UTF-8 sequence.
bool IsUtf8(std::string_view text);

void AppendUtf8(std::string& out, char32_t c);

// The character an XML or HTML reference names, given what stands between "&" and ";": "lt",
// "gt", "amp", "quot", "apos", "#N" or "#xN". Nothing for any other name or a number above
// U+10FFFF.
std::optional<char32_t> ReferencedCharacter(std::string_view name);

// Each byte as its Windows-1251 or Latin-1 character.
std::string FromCp1251(std::string_view bytes);
std::string FromLatin1(std::string_view bytes);

// UTF-16 in the given byte order, a byte-order mark at its start obeyed and dropped; a lone
// surrogate becomes U+FFFD, an odd last byte is left out.
std::string FromUtf16(std::string_view bytes, bool bigEndian);

// Bytes that name no code of their own: UTF-8 where they are well-formed UTF-8, else Windows-1251
// or Latin-1, whichever the words look like (see the definition).
std::string FromUnnamedCode(std::string_view bytes);
