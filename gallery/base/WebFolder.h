// Where a gallery's web copies go.
#pragma once

#include <string_view>

// The subfolder of the picture folder that holds the web copies.
inline constexpr std::string_view WebCopyFolder = "web";
