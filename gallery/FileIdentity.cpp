// Device and inode decide sameness, so "./a.jpg", "sub/../a.jpg", an absolute path and a hard
// link all name the one file they reach.
#include "gallery/FileIdentity.h"

#include "gallery/PictureSignature.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<FileKey> KeyOf(int folderFd, const std::string& path) {
    if (path.empty())
        return std::nullopt;
    struct stat info {};
    if (::fstatat(folderFd, path.c_str(), &info, 0) == 0)
        return FileKey{info.st_dev, info.st_ino, {}};
    if (errno != ENOENT)
        return std::nullopt;
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || ::fstatat(folderFd, folder.c_str(), &info, 0) != 0 ||
        !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FileKey{info.st_dev, info.st_ino, name};
}

bool BeginsLikePicture(int folderFd, const std::string& path) {
    struct stat info {};
    if (path.empty() || ::fstatat(folderFd, path.c_str(), &info, 0) != 0 ||
        !S_ISREG(info.st_mode) || info.st_size == 0)
        return false;
    // Never waits: what was a file a moment ago may be a pipe now.
    const int fd = ::openat(folderFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char first[PictureSignatureBytes];
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        got = ::read(fd, first, sizeof first);
    ::close(fd);
    return got > 0 && LooksLikePicture(std::string_view(first, static_cast<std::size_t>(got)));
}
