// Every call names a file relative to the folder's handle, so a folder moved or replaced while
// a run writes is not mistaken for the one it began in.
#include "gallery/files/HeldFolder.h"

#include "gallery/base/Utf8.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The length of name in UTF-16 units: two for a character beyond U+FFFF, one for any other, and
// one for each byte that is not UTF-8.
std::size_t Utf16Units(std::string_view name) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8SequenceLength(name, at);
        units += length == 4 ? 2 : 1;
        at += length == 0 ? 1 : length;
    }
    return units;
}

} // namespace

HeldFolder::~HeldFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

int HeldFolder::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    Hold(fd, path);
    return 0;
}

int HeldFolder::OpenWithoutFollowing(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // O_PATH with O_NOFOLLOW would hold a link itself rather than refuse it.
    struct stat info {};
    int err = 0;
    if (::fstat(fd, &info) != 0)
        err = errno;
    else if (!S_ISDIR(info.st_mode))
        err = S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
    if (err != 0) {
        ::close(fd);
        return err;
    }
    Hold(fd, name);
    return 0;
}

void HeldFolder::Hold(int fd, const std::string& path) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    path_ = path;
}

int HeldFolder::Look(const std::string& name, struct stat& info, bool followLinks) const {
    return ::fstatat(fd_, name.c_str(), &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                           : errno;
}

int HeldFolder::MayWrite(const std::string& name) const {
    return ::faccessat(fd_, name.c_str(), W_OK, 0) == 0 ? 0 : errno;
}

// Whether the folder's file system counts a name's length in UTF-16 units, as the file systems
// of Windows do (FAT, exFAT, NTFS, SMB), whether in the kernel or through FUSE, where a block
// device's file system (exfat-fuse, ntfs-3g) shows as "fuseblk".
bool HeldFolder::CountsUtf16Units() const {
    struct statfs disk {};
    if (::fstatfs(fd_, &disk) != 0)
        return false;
    switch (static_cast<unsigned long>(disk.f_type)) {
    case 0x4d44:     // FAT
    case 0x2011BAB0: // exFAT
    case 0x5346544e: // NTFS
    case 0xFF534D42: // SMB
    case 0xFE534D42: // SMB2
        return true;
    case 0x65735546: // FUSE: the mount's type tells
        break;
    default:
        return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return false;
    const std::string device =
        std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // "id parent major:minor root point options [tags] - type source options"
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != device)
            continue;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos)
            return false;
        std::istringstream rest(line.substr(dash + 3));
        std::string type;
        rest >> type;
        return type == "fuseblk" || type.starts_with("fuseblk.") || type == "fuse.exfat" ||
               type == "fuse.ntfs-3g" || type == "fuse.ntfs";
    }
    return false;
}

// In the file system's own units: bytes, or UTF-16 units where it counts those (exFAT takes a
// Cyrillic name of 265 bytes, 135 units). Not every file system reports a name too long when it
// is looked up. Every file system takes names of _POSIX_NAME_MAX bytes, so short names (all page
// names) skip the question; and as no name has more units than bytes, so do those within the
// limit in bytes.
int HeldFolder::NameTooLong(const std::string& name) const {
    if (name.size() <= _POSIX_NAME_MAX)
        return 0;
    const long longest = ::fpathconf(fd_, _PC_NAME_MAX);
    if (longest <= 0 || name.size() <= static_cast<std::size_t>(longest))
        return 0;
    if (CountsUtf16Units() && Utf16Units(name) <= static_cast<std::size_t>(longest))
        return 0;
    return ENAMETOOLONG;
}

int HeldFolder::MakeNameless(mode_t mode, int& fd) const {
    fd = ::openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    return fd >= 0 ? 0 : errno;
}

int HeldFolder::MakeNew(const std::string& name, mode_t mode, int& fd) const {
    fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return fd >= 0 ? 0 : errno;
}

// Linking by the descriptor itself is the short way; older kernels, and kernels that do not
// let an ordinary user do it, ask a privilege for it, and then the link through /proc serves,
// from then on at once.
int HeldFolder::Link(int fd, const std::string& name) const {
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", fd_, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return errno;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), fd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return errno;
    byDescriptor.store(false, std::memory_order_relaxed);
    return 0;
}

// Where the file system cannot rename without replacing (FAT and exFAT through FUSE, some
// shares), a hard link, which never replaces, serves; where it has no hard links either, a look
// just before the rename is all there is, which leaves a window of one call.
int HeldFolder::RenameWithoutReplacing(const std::string& from, const std::string& to) const {
    if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) == 0) {
        ::unlinkat(fd_, from.c_str(), 0);
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    struct stat taken {};
    if (::fstatat(fd_, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return Rename(from, to);
}

int HeldFolder::SetTimes(const std::string& name, const timespec times[2]) const {
    return ::utimensat(fd_, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int HeldFolder::Rename(const std::string& from, const std::string& to) const {
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? 0 : errno;
}

void HeldFolder::Remove(const std::string& name) const noexcept {
    ::unlinkat(fd_, name.c_str(), 0);
}

// A folder that cannot even be opened for its sync (XFS shut down by an I/O error refuses the
// open) is a failure: the run must not report a success the disk does not hold.
int HeldFolder::Sync() const {
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = SyncOpen(fd);
    ::close(fd);
    return err;
}

int HeldFolder::SyncOpen(int fd) {
    int synced = ::fsync(fd);
    if (synced == 0 || NothingToSync(errno))
        synced = ::syncfs(fd);
    return synced != 0 && !NothingToSync(errno) ? errno : 0;
}
