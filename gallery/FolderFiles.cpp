// Device and inode decide sameness, so "./a.jpg", "sub/../a.jpg", an absolute path and a hard
// link all name the one file they reach. A run asks this for every picture and page, so the
// folder is listed once and a bare name that is not in it costs no call at all; the checks
// are a snapshot taken just before the run writes either way.
#include "gallery/FolderFiles.h"

#include "gallery/PictureSignature.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FolderFiles::FolderFiles(const std::string& folder)
    : fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0)
        self_ = FileKey{info.st_dev, info.st_ino, {}};
}

FolderFiles::~FolderFiles() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool FolderFiles::MayExist(const std::string& name) const {
    if (!listed_) {
        listed_ = true;
        const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (listing == nullptr && fd >= 0)
            ::close(fd);
        if (listing != nullptr) {
            names_.emplace();
            while (const dirent* entry = ::readdir(listing))
                names_->insert(entry->d_name);
            ::closedir(listing);
        }
    }
    return !names_ || names_->contains(name);
}

std::optional<FileKey> FolderFiles::KeyOf(const std::string& path, bool* regularFile) const {
    if (regularFile)
        *regularFile = false;
    if (path.empty() || fd_ < 0)
        return std::nullopt;
    const bool bare = path.find('/') == std::string::npos;
    if (bare && self_ && !MayExist(path))
        return FileKey{self_->device, self_->inode, path};
    struct stat info {};
    if (::fstatat(fd_, path.c_str(), &info, 0) == 0) {
        if (regularFile)
            *regularFile = S_ISREG(info.st_mode);
        return FileKey{info.st_dev, info.st_ino, {}};
    }
    if (errno != ENOENT)
        return std::nullopt;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return self_ ? std::optional(FileKey{self_->device, self_->inode, path}) : std::nullopt;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty() || ::fstatat(fd_, folder.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FileKey{info.st_dev, info.st_ino, name};
}

bool FolderFiles::BeginsLikePicture(const std::string& path) const {
    // Never waits: what was a file a moment ago may be a pipe now.
    const int fd = ::openat(fd_, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char first[PictureSignatureBytes];
    const ssize_t got = ::read(fd, first, sizeof first);
    ::close(fd);
    return got > 0 && LooksLikePicture(std::string_view(first, static_cast<std::size_t>(got)));
}
