// Copying the style sheet into the picture folder.
#pragma once

#include <string>
#include <string_view>

// Every CR LF, lone CR and lone LF becomes CR LF; nothing else changes.
std::string WithCrLfLineBreaks(std::string_view text);

// Reads StyleSheetPath (relative to the current folder) and writes it, with CR LF line breaks,
// under its file-name part in the current folder. Throws EFOpenError, EFCreateError or
// EInOutError.
void CopyStyleSheet(const std::string& styleSheetPath);
