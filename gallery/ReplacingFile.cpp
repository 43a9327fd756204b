// Write-beside-then-rename: the target is either its old self or complete, never truncated.
#include "gallery/ReplacingFile.h"

#include "gallery/Errors.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TemporaryName(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    return folder + "/.tessellon-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

} // namespace

ReplacingFile::~ReplacingFile() {
    Discard();
}

int ReplacingFile::Open(const std::string& target) {
    Discard();
    if (target.empty())
        return ENOENT;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return EISDIR;
    if (exists && ::access(target.c_str(), W_OK) != 0)
        return errno;

    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = TemporaryName(folder);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // A replaced file keeps its permissions, as it would have if rewritten in place.
        if (exists)
            (void)::fchmod(fd, existing.st_mode & 07777);
        fd_ = fd;
        target_ = target;
        temporary_ = std::move(temporary);
        buffer_.clear();
        buffer_.reserve(BufferSize);
        return 0;
    }
    return EEXIST;
}

void ReplacingFile::Flush() {
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError::FromErrno(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    buffer_.clear();
}

void ReplacingFile::Commit() {
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        Discard();
        throw EInOutError::FromErrno(err);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        Discard();
        throw EInOutError::FromErrno(err);
    }
    temporary_.clear();
}

void ReplacingFile::Discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    buffer_.clear();
}
