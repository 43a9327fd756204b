// Telling a picture file by its first bytes, whatever its name says.
#pragma once

#include <cstddef>
#include <string_view>

// How many first bytes LooksLikePicture wants to see.
inline constexpr std::size_t PictureSignatureBytes = 64;

// True when the bytes begin like a JPEG, PNG, GIF, WebP, TIFF, BMP or HEIF/AVIF file.
bool LooksLikePicture(std::string_view firstBytes);
