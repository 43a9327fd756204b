// The program's own options for a start with a window: --help and --version answered without
// one, and an option the program does not know refused before Qt would need a display.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// The usage, as --help prints it.
std::string UsageText();

// --help or --version anywhere before a "--": the text on out, status 0. Any other option,
// except Qt's own (-platform, -style and the like, with their values), gives the usage on err
// and status 2. Nothing otherwise: the window starts.
std::optional<int> StartOptionsFromCommandLine(int argc, const char* const* argv,
                                               std::FILE* out = stdout, std::FILE* err = stderr);
