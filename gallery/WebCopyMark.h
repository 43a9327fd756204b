// The mark that tells a web copy this program made from any other picture.
#pragma once

#include <string_view>

// A web copy carries this text as a JPEG comment segment (COM, 0xFFFE) of its own before its
// first scan. Only files that carry it are the program's to replace or remove.
inline constexpr std::string_view WebCopyComment = "Tessellon web copy";

// The subfolder of the picture folder that holds the web copies.
inline constexpr std::string_view WebCopyFolder = "web";

// True when the JPEG open as fd has a comment segment before its first scan whose content is
// exactly WebCopyComment: a comment that only begins with it, or the mark's bytes inside the
// picture data, do not count. Only the segments' heads and comments are read.
bool CarriesWebCopyMark(int fd);
