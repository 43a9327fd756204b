// Built-in facts about the program, shared by the pages and the windows.
#pragma once

namespace Product {
inline constexpr const char* Name = "Tessellon";
inline constexpr const char* Version = "1.0.1";
inline constexpr const char* Maker = "Brannoc";
inline constexpr const char* MakerEmail = "brannoc@tessellon.example.org";
inline constexpr const char* CopyrightNotice =
    "Tessellon 1.0.1, free software. Copyright (c) Brannoc. All rights reserved.";
} // namespace Product

// The program's home page; the page head writes it without the final "/".
inline constexpr const char* HomePageAddress = "https://tessellon.example.org/";
