// Copying the style sheet into the picture folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Every CR LF, lone CR and lone LF becomes CR LF; nothing else changes.
std::string WithCrLfLineBreaks(std::string_view text);

// The same rule over a text that arrives in pieces: a CR at the end of one piece and an LF at
// the start of the next are one line break.
class CrLfLineBreaks {
public:
    // Appends the converted piece to out.
    void Convert(std::string_view piece, std::string& out);
    // Writes the converted piece from out on, which has room for 2 * piece.size() bytes;
    // returns where it ends.
    char* Convert(std::string_view piece, char* out);
    // True when Convert would give piece back unchanged (every line break in it is CR LF
    // already, and none is split with the pieces around it); the piece then counts as
    // converted. False leaves everything to Convert.
    bool TakeUnchanged(std::string_view piece);

private:
    bool afterCr_ = false;
};

// Reads StyleSheetPath (relative to the current folder) and writes it, with CR LF line breaks,
// under its file-name part in the current folder. Only a regular file is read: anything else
// is refused at once. The text streams through fixed buffers; pump is called once per 64 KiB
// read. Throws EFOpenError, EFCreateError or EInOutError, and whatever pump throws.
void CopyStyleSheet(const std::string& styleSheetPath, const std::function<void()>& pump = {});
