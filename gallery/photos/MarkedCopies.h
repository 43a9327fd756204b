// Whether a picture folder already holds web copies this program made: the sign that its
// gallery was made with them.
#pragma once

#include <cstddef>
#include <string>

// True when folder's web copy folder, a folder of its own and not a link, holds a file that
// carries the web-copy mark. Bounded for a folder of any size: reads at most MostEntries
// entries of it and the first segments of at most MostLooked files.
bool HoldsMarkedCopies(const std::string& folder);

inline constexpr std::size_t MostEntries = 1024;
inline constexpr std::size_t MostLooked = 16;
