// `tessellon --build [OPTIONS] FOLDER...`: a gallery built in each folder without a window, with
// every setting of the window as an option.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// The option that asks for it, first on the command line.
inline constexpr const char* BuildOption = "--build";

// The exit statuses of a build; with several folders the highest of theirs.
namespace BuildStatus {
inline constexpr int Done = 0;
inline constexpr int Refused = 1; // refused or failed: a notice on stderr says why
inline constexpr int WrongCommandLine = 2;
inline constexpr int StoppedForCoordinates = 3;
} // namespace BuildStatus

// When the command line asks for a build, does it in each folder in turn and returns the exit
// status; nothing otherwise. No application object is made and no display is needed. out gets
// one line per folder built (or, with --dry-run, one per file it would write or refusal), err
// the notices and, when it is a terminal, the progress.
std::optional<int> BuildGalleryFromCommandLine(int argc, const char* const* argv,
                                               std::FILE* out = stdout, std::FILE* err = stderr);

// The build's options, one a line, each with the window's name for its setting and its
// default, for the usage.
std::string BuildOptionsUsage();
