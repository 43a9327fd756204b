// Write-beside-then-put-in-place: the target is either its old self or complete, never
// truncated. Linux gives the unfinished file no name at all (O_TMPFILE); elsewhere, and where a
// complete file must replace an existing one, a hidden name of our own pattern is used for a
// moment, and SweepLeftovers removes what a killed process left under it. A file takes its name
// only once its bytes are on the disk.
#include "gallery/ReplacingFile.h"

#include "gallery/Errors.h"
#include "gallery/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <pthread.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::string_view TemporaryPrefix = ".tessellon-";
constexpr std::string_view TemporarySuffix = ".tmp";

// The folder path lies in; "." for a bare name.
std::string FolderOf(const std::string& path) {
    if (path.find('/') == std::string::npos)
        return ".";
    std::string folder = std::filesystem::path(path).parent_path().native();
    return folder.empty() ? "." : folder;
}

// ".tessellon-<pid>-<counter>.tmp": the pid lets a later run tell a leftover from the
// temporary of a run that is still writing.
std::string TemporaryName(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    // Asked once per process; a forked child asks anew.
    static std::atomic<pid_t> pid{0};
    static const bool forgetOnFork =
        ::pthread_atfork(nullptr, nullptr, [] { pid.store(0, std::memory_order_relaxed); }) == 0;
    pid_t self = forgetOnFork ? pid.load(std::memory_order_relaxed) : 0;
    if (self == 0) {
        self = ::getpid();
        pid.store(self, std::memory_order_relaxed);
    }
    return folder + "/" + std::string(TemporaryPrefix) + std::to_string(self) + "-" +
           std::to_string(counter.fetch_add(1)) + std::string(TemporarySuffix);
}

// The pid in a name of our pattern, or 0 for any other name.
pid_t PidOfTemporary(std::string_view name) {
    if (name.size() <= TemporaryPrefix.size() + TemporarySuffix.size() ||
        !name.starts_with(TemporaryPrefix) || !name.ends_with(TemporarySuffix))
        return 0;
    name.remove_prefix(TemporaryPrefix.size());
    name.remove_suffix(TemporarySuffix.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size())
        return 0;
    for (const char c : name)
        if (c != '-' && (c < '0' || c > '9'))
            return 0;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0 ||
        name.find('-', dash + 1) != std::string_view::npos)
        return 0;
    return pid;
}

// The file-creation mask, read without changing it (umask() would, for every thread); the
// narrowest mask when it cannot be read.
mode_t ProcessUmask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 077;
    char text[4096];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const std::string_view status(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    const auto at = status.find("\nUmask:");
    if (at == std::string_view::npos)
        return 077;
    std::size_t from = at + 8;
    while (from < status.size() && (status[from] == '\t' || status[from] == ' '))
        ++from;
    unsigned mask = 0;
    const auto [end, error] =
        std::from_chars(status.data() + from, status.data() + status.size(), mask, 8);
    return error == std::errc() && end != status.data() + from ? static_cast<mode_t>(mask & 0777)
                                                               : 077;
}

// A sync that fails only because the file system has nothing to sync, or cannot.
bool NothingToSync(int err) {
    return err == EINVAL || err == EROFS || err == ENOSYS || err == EOPNOTSUPP;
}

// Gives the file behind an anonymous descriptor the name path; fails with EEXIST when the
// name is taken. Linking by the descriptor itself is the short way; older kernels ask a
// privilege for it, and then the link through /proc serves, from then on at once.
int LinkAnonymous(int fd, const std::string& path) {
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return errno;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return errno;
    byDescriptor.store(false, std::memory_order_relaxed);
    return 0;
}

} // namespace

ReplacingFile::~ReplacingFile() {
    Discard();
    pump_ = nullptr; // leaving, on a stop as well: the rest is put in place without a pause
    try {
        Settle();
    } catch (...) {
        // Leaving on another failure, or nothing to report it to; Settle dropped the rest.
    }
}

namespace {

// Whether the file system of folder counts a name's length in UTF-16 units, as the file systems
// of Windows do (FAT, exFAT, NTFS, SMB), whether in the kernel or through FUSE, where a block
// device's file system (exfat-fuse, ntfs-3g) shows as "fuseblk".
bool CountsUtf16Units(const std::string& folder) {
    struct statfs disk {};
    if (::statfs(folder.c_str(), &disk) != 0)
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
    if (::stat(folder.c_str(), &info) != 0)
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

// ENAMETOOLONG when the last part of target is longer than folder's file system takes, else 0,
// in the file system's own units: bytes, or UTF-16 units where it counts those (exFAT takes a
// Cyrillic name of 265 bytes, 135 units). Not every file system reports a name too long when it
// is looked up. Every file system takes names of _POSIX_NAME_MAX bytes, so short names (all page
// names) skip the question; and as no name has more units than bytes, so do those within the
// limit in bytes.
int NameTooLong(const std::string& target, const std::string& folder) {
    if (target.size() <= _POSIX_NAME_MAX)
        return 0;
    const std::string name = std::filesystem::path(target).filename().native();
    if (name.size() <= _POSIX_NAME_MAX)
        return 0;
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0 || name.size() <= static_cast<std::size_t>(longest))
        return 0;
    if (CountsUtf16Units(folder) && Utf16Units(name) <= static_cast<std::size_t>(longest))
        return 0;
    return ENAMETOOLONG;
}

} // namespace

int ReplacingFile::Open(const std::string& target, Temporary kind, const Seen& seen) {
    Discard();
    if (target.empty())
        return ENOENT;
    const std::string folder = FolderOf(target);
    int fd = -1;
    // A name seen free a moment ago needs no second look: the file is only ever linked under
    // it, or renamed without replacing where no nameless file can be made. What took the name
    // since is not looked at, so as not to be taken for a file the checks saw.
    if (seen.what == Seen::What::Nothing && kind == Temporary::Anonymous) {
        if (const int err = NameTooLong(target, folder); err != 0)
            return err;
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, CreationMode());
        kind = Temporary::Named;
        if (fd >= 0) {
            anonymous_ = true;
            linkOnly_ = true;
            Begin(fd, target, folder, {});
            return 0;
        }
    }

    // The name itself first: a regular file (an earlier page, as a rule) needs no second look.
    struct stat own {};
    bool nameTaken = false;
    if (seen.what == Seen::What::RegularFile) {
        own.st_mode = seen.mode;
        own.st_uid = seen.owner;
        own.st_gid = seen.group;
        own.st_dev = seen.device;
        own.st_ino = seen.inode;
        nameTaken = true;
    } else if (seen.what != Seen::What::Nothing) {
        nameTaken = ::lstat(target.c_str(), &own) == 0;
        if (!nameTaken && errno != ENOENT)
            return errno; // a name too long, a file where a folder should be
    }
    struct stat existing = own;
    bool exists = nameTaken;
    if (nameTaken && S_ISLNK(own.st_mode)) {
        exists = ::stat(target.c_str(), &existing) == 0;
        if (!exists && errno != ENOENT)
            return errno; // a loop of links
    }
    if (exists && S_ISDIR(existing.st_mode))
        return EISDIR;
    if (exists && !OwnWritable(own) && ::access(target.c_str(), W_OK) != 0)
        return errno;
    if (!exists)
        if (const int err = NameTooLong(target, folder); err != 0)
            return err;

    // A nameless file replaces an existing one too, through a hidden name taken only once it is
    // complete: a killed run leaves nothing behind, and finished files share their sync.
    if (kind == Temporary::Anonymous) {
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, CreationMode());
        anonymous_ = fd >= 0;
        nameTaken_ = nameTaken;
    }
    // What takes a free name meanwhile is never replaced, nor a file put in place of the one
    // seen.
    linkOnly_ = !nameTaken;
    seenDevice_ = own.st_dev;
    seenInode_ = own.st_ino;
    std::string temporary;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = TemporaryName(folder);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, CreationMode());
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    // A replaced file keeps its permissions and, where the user may set it, its group, as it
    // would have if rewritten in place. Only a regular file passes them on: a link (to
    // /dev/null, to someone's open file), a device or a pipe gives way to an ordinary new file.
    keptPermissions_ = 0;
    if (nameTaken && S_ISREG(own.st_mode)) {
        if (limit_) {
            keptPermissions_ = KeptPermissions(own); // given once the copy is complete
            if (::fchown(fd, static_cast<uid_t>(-1), own.st_gid) != 0) {
                // Not a group of this user: the new file keeps the user's own.
            }
        } else {
            KeepGroupAndPermissions(fd, folder, own.st_gid, KeptPermissions(own));
        }
    }
    Begin(fd, target, folder, anonymous_ ? std::string() : std::move(temporary));
    return 0;
}

void ReplacingFile::Begin(int fd, const std::string& target, const std::string& folder,
                          std::string temporary) {
    fd_ = fd;
    target_ = target;
    folder_ = folder;
    temporary_ = std::move(temporary);
    buffer_.clear();
    buffer_.reserve(BufferSize);
    referred_.clear();
}

bool ReplacingFile::OwnWritable(const struct stat& own) {
    if (!S_ISREG(own.st_mode) || (own.st_mode & S_IWUSR) == 0)
        return false;
    return own.st_uid == User();
}

mode_t ReplacingFile::CreationMode() const {
    return limit_ ? 0600 : 0666;
}

void ReplacingFile::WidenWithinLimit() {
    struct stat made {};
    if (::fstat(fd_, &made) != 0)
        throw EInOutError::FromErrno(errno);
    const mode_t wanted = keptPermissions_ != 0 ? keptPermissions_ : 0666 & ~ProcessUmask();
    // Whoever is not the copy's owner, or in its group where that is the source's group, may
    // be in the source's group or not: such a reader gets the less of the two.
    const mode_t group = (limit_->st_mode >> 3) & 07;
    const mode_t others = limit_->st_mode & 07;
    const mode_t allowed = made.st_gid == limit_->st_gid
                               ? 0700 | group << 3 | others
                               : 0700 | (group & others) << 3 | (group & others);
    if (::fchmod(fd_, wanted & allowed) != 0)
        throw EInOutError::FromErrno(errno);
}

uid_t ReplacingFile::User() {
    if (!user_)
        user_ = ::geteuid();
    return *user_;
}

mode_t ReplacingFile::KeptPermissions(const struct stat& own) {
    // Set-id and sticky bits of a page would make it a program run as its owner; a file of
    // someone else's open to the group or to all was opened by them, not by the user, and the
    // user's new file is not theirs to open.
    mode_t permissions = own.st_mode & 0777;
    if (own.st_uid != User())
        permissions &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    return permissions;
}

void ReplacingFile::KeepGroupAndPermissions(int fd, const std::string& folder, gid_t group,
                                            mode_t permissions) {
    // New files of one folder come out alike for a run: the first tells how.
    if (!made_ || made_->folder != folder) {
        struct stat info {};
        if (::fstat(fd, &info) == 0)
            made_ = Made{folder, info.st_gid, info.st_mode & 07777};
        else
            made_.reset();
    }
    if (made_ && made_->group == group && made_->permissions == permissions)
        return;
    // The group first: changing it clears the set-id bits.
    if (::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        // Not a group of this user: the new file keeps the user's own.
    }
    (void)::fchmod(fd, permissions);
}

void ReplacingFile::Refer(std::string_view bytes) {
    // Short pieces cost less copied than described.
    if (bytes.size() < 256) {
        Write(bytes);
        return;
    }
    if (referred_.size() >= MostReferred)
        Flush();
    referred_.push_back({buffer_.size(), bytes});
}

void ReplacingFile::Flush() {
    iovec pieces[2 * MostReferred + 1];
    int count = 0;
    std::size_t from = 0;
    const auto add = [&](const char* data, std::size_t size) {
        if (size > 0)
            pieces[count++] = {const_cast<char*>(data), size};
    };
    for (const Referred& referred : referred_) {
        add(buffer_.data() + from, referred.at - from);
        add(referred.bytes.data(), referred.bytes.size());
        from = referred.at;
    }
    add(buffer_.data() + from, buffer_.size() - from);

    iovec* next = pieces;
    while (count > 0) {
        const ssize_t written = count == 1 ? ::write(fd_, next->iov_base, next->iov_len)
                                           : ::writev(fd_, next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError::FromErrno(errno);
        }
        // A short write leaves the rest for the next call.
        auto done = static_cast<std::size_t>(written);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    buffer_.clear();
    referred_.clear();
}

void ReplacingFile::CommitLater() {
    Flush();
    if (limit_)
        WidenWithinLimit();
    waiting_.push_back({std::exchange(fd_, -1), std::exchange(anonymous_, false),
                        std::exchange(nameTaken_, false), std::exchange(linkOnly_, false),
                        std::exchange(seenDevice_, 0), std::exchange(seenInode_, 0),
                        std::exchange(target_, {}), std::exchange(folder_, {}),
                        std::exchange(temporary_, {})});
    // A file under a hidden name is synced alone anyway, and would stay visible after a kill
    // while it waits: it takes its name at once, so a killed run leaves one at most.
    if (waiting_.size() >= MaxWaiting || !waiting_.back().anonymous)
        PutWaitingInPlace();
}

void ReplacingFile::Settle() {
    PutWaitingInPlace();
    // A folder's new entries are on the disk only once the folder is synced. Names given by a
    // full batch went to the disk with the next batch's bytes; this syncs the rest.
    // The run must not report a success the disk does not hold: a folder that cannot even be
    // opened for its sync (XFS shut down by an I/O error refuses the open) is a failure, and
    // as a folder's sync may return 0 on a file system that has failed since the names were
    // given (XFS on some kernels), the sync of the whole file system has the last word.
    for (const std::string& folder : std::exchange(unsyncedFolders_, {})) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw EInOutError::FromErrno(errno);
        int synced = ::fsync(fd);
        if (synced == 0 || NothingToSync(errno))
            synced = ::syncfs(fd);
        const int err = errno;
        ::close(fd);
        if (synced != 0 && !NothingToSync(err))
            throw EInOutError::FromErrno(err);
    }
}

void ReplacingFile::PutWaitingInPlace() {
    if (waiting_.empty())
        return;
    // The bytes first: a name given before its file's bytes are on the disk leaves an empty
    // or torn file under that name after a power cut. A sync per file costs a disk flush per
    // file (about 50 times the run's time on ext4), so nameless files, which only local file
    // systems give, share one sync of their file system; the others sync one by one.
    std::vector<std::string> synced;
    for (const Finished& file : waiting_) {
        int result = 0;
        if (!file.anonymous || waiting_.size() == 1)
            result = ::fdatasync(file.fd);
        else if (std::find(synced.begin(), synced.end(), file.folder) == synced.end())
            result = ::syncfs(file.fd);
        if (result != 0 && !NothingToSync(errno)) {
            const int err = errno;
            DropWaiting();
            throw EInOutError::FromErrno(err);
        }
        if (file.anonymous)
            synced.push_back(file.folder);
    }
    constexpr std::size_t PlacedBetweenPumps = 32;
    for (std::size_t at = 0; at < waiting_.size(); ++at) {
        Finished& file = waiting_[at];
        if (const int err = PutInPlace(file); err != 0) {
            const std::string target = file.target;
            DropWaiting();
            throw EInOutError::FileNotCreated(err, target);
        }
        ::close(std::exchange(file.fd, -1));
        if (std::find(unsyncedFolders_.begin(), unsyncedFolders_.end(), file.folder) ==
            unsyncedFolders_.end())
            unsyncedFolders_.push_back(file.folder);
        // And once the last has its name, before the folder's sync.
        if (pump_ && ((at + 1) % PlacedBetweenPumps == 0 || at + 1 == waiting_.size())) {
            try {
                pump_();
            } catch (...) {
                DropWaiting(); // the files in place have nothing left to drop
                throw;
            }
        }
    }
    waiting_.clear();
}

namespace {

// Renames from to to unless to exists; EEXIST when it does. Where the file system cannot rename
// without replacing (FAT and exFAT through FUSE, some shares), a hard link, which never
// replaces, serves; where it has no hard links either, a look just before the rename is all
// there is, which leaves a window of one call.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

// Renames the finished file's hidden name over its target, but only over the file the checks
// saw there: one put in its place since is left alone (EEXIST), and a name left free since is
// taken only while free.
int ReplacingFile::RenameOverSeen(const Finished& file) {
    struct stat now {};
    if (::lstat(file.target.c_str(), &now) != 0) {
        if (errno != ENOENT)
            return errno;
        return RenameWithoutReplacing(file.temporary, file.target);
    }
    if (file.inode != 0 && (now.st_dev != file.device || now.st_ino != file.inode))
        return EEXIST;
    return ::rename(file.temporary.c_str(), file.target.c_str()) == 0 ? 0 : errno;
}

// A new name is given at once. A name that exists cannot be replaced by a link, so the file
// gets a hidden name first and is renamed over the target: a kill between the two steps
// leaves a hidden file of our pattern, which the next run's sweep removes. Returns the errno
// value of the failure, or 0; on failure nothing of the file is left under a name.
int ReplacingFile::PutInPlace(Finished& file) {
    if (!file.anonymous) {
        const int err = file.linkOnly ? RenameWithoutReplacing(file.temporary, file.target)
                                      : RenameOverSeen(file);
        if (err == 0)
            file.temporary.clear();
        return err;
    }
    // A name that was taken when the file was opened is not tried: the link would fail. One
    // seen free is not taken from what took it since.
    int err = file.nameTaken ? EEXIST : LinkAnonymous(file.fd, file.target);
    if (err != EEXIST || file.linkOnly)
        return err;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.temporary = TemporaryName(file.folder);
        err = LinkAnonymous(file.fd, file.temporary);
        if (err != EEXIST)
            break;
    }
    if (err != 0) {
        file.temporary.clear(); // never linked: nothing of ours to remove
        return err;
    }
    if (const int failed = RenameOverSeen(file); failed != 0)
        return failed;
    file.temporary.clear();
    return 0;
}

void ReplacingFile::DropWaiting() noexcept {
    for (Finished& file : waiting_) {
        if (file.fd >= 0)
            ::close(file.fd);
        if (!file.temporary.empty())
            ::unlink(file.temporary.c_str());
    }
    waiting_.clear();
}

void ReplacingFile::Discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    anonymous_ = false;
    nameTaken_ = false;
    linkOnly_ = false;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    buffer_.clear();
    referred_.clear();
}

int ReplacingFile::SweepLeftovers(const std::string& folder, const std::function<void()>& pump) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return 0;
    const int dirFd = ::dirfd(listing);
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (pump) {
            try {
                pump();
            } catch (...) {
                ::closedir(listing);
                throw;
            }
        }
        const pid_t pid = PidOfTemporary(entry->d_name);
        if (pid == 0 || pid == ::getpid())
            continue;
        // A process that exists (or that we may not signal) may still be writing it.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        // Another user's file of the same pattern in a shared folder is theirs to remove.
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}
