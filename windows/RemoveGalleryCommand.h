// `tessellon --remove-gallery FOLDER`: the gallery taken out of a folder without a window.
#pragma once

#include <cstdio>
#include <optional>

// The option that asks for it.
inline constexpr const char* RemoveGalleryOption = "--remove-gallery";

// When the command line asks to remove a gallery, does it and returns the exit status: the
// removed names one a line on out, the kept ones with the reason and any failure on err; 0
// when every page and web copy of the program's is gone (or there were none), 1 when one stayed
// or the folder could not be changed, 2 for a command line it cannot read. Nothing otherwise,
// and the program starts its window.
std::optional<int> RemoveGalleryFromCommandLine(int argc, const char* const* argv,
                                                std::FILE* out = stdout, std::FILE* err = stderr);
