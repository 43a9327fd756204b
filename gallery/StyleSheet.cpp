// The style sheet is copied byte for byte, only its line breaks become CR LF.
#include "gallery/StyleSheet.h"

#include "gallery/Errors.h"
#include "gallery/PageNames.h"
#include "gallery/ReplacingFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a path absolute against the current folder, only for error messages; a path already
// starting with '/' is returned as is. When getcwd fails, such as for a folder longer than the
// 4096-byte buffer, the path comes back unchanged. In the root folder, "a.css" becomes "/a.css",
// not "//a.css".
std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return path;
    std::string folder(4096, '\0');
    if (::getcwd(folder.data(), folder.size()) == nullptr)
        return path;
    folder.resize(folder.find('\0'));
    return folder == "/" ? "/" + path : folder + "/" + path;
}

std::string ReadWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError(Absolute(path), errno);
    struct stat info {};
    // A folder can be opened read-only, so it is refused here with EISDIR before any read.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw EFOpenError(Absolute(path), EISDIR);
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0) {
            // A read cut short by a signal is retried.
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            throw EInOutError::FromErrno(err);
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

} // namespace

std::string WithCrLfLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The CR of a CR LF pair swallows its LF, so "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n" and
        // no pair is doubled.
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out.append("\r\n");
        } else if (c == '\n') {
            out.append("\r\n");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void CopyStyleSheet(const std::string& styleSheetPath) {
    // Read first: the copy may be the very file it is made from.
    const std::string text = WithCrLfLineBreaks(ReadWhole(styleSheetPath));
    const std::string name(StyleSheetFileName(styleSheetPath));
    ReplacingFile copy;
    if (const int err = copy.Open(name); err != 0)
        throw EFCreateError(Absolute(name), err);
    // The new bytes are written under a replacing file and take the name only at Commit.
    copy.Write(text);
    copy.Commit();
}
