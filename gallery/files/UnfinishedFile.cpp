// Write-beside: Linux gives the unfinished file no name at all (O_TMPFILE); elsewhere a hidden
// name of our own pattern is used, which the next run's sweep removes should this one be killed.
// Either way the target is its old self until the complete file takes its name.
#include "gallery/files/UnfinishedFile.h"

#include "gallery/base/Errors.h"
#include "gallery/base/ReadAt.h"
#include "gallery/files/HiddenTemporaries.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace {

// The folder path lies in; "." for a bare name.
std::string FolderOf(const std::string& path) {
    if (path.find('/') == std::string::npos)
        return ".";
    std::string folder = std::filesystem::path(path).parent_path().native();
    return folder.empty() ? "." : folder;
}

// The last part of path, as its folder holds it; "." where path ends in a slash, which names the
// folder itself.
std::string NameOf(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.empty() ? "." : name;
}

// The file-creation mask, read without changing it (umask() would, for every thread); the
// narrowest mask when it cannot be read.
mode_t ProcessUmask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 077;
    const std::string text = ReadAt(fd, 0, 4096);
    ::close(fd);
    const std::string_view status(text);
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

// Sets the permissions of the file open as fd. A file system that keeps no permissions (FAT
// through fusefat) refuses to set them; the file then stays as that file system makes every
// file, which no permission widens. Any other refusal is a failure.
void SetPermissions(int fd, mode_t permissions) {
    if (::fchmod(fd, permissions) != 0 && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
        throw EInOutError::FromErrno(errno);
}

} // namespace

void UnfinishedFile::Open(const std::string& target, Temporary kind, const Seen& seen) {
    if (const int err = Make(target, kind, seen); err != 0)
        throw EFileNotCreated(err, target);
    buffer_.reserve(BufferSize);
}

int UnfinishedFile::HoldFolderOf(const std::string& target) {
    const std::string path = FolderOf(target);
    if (folder_ && folder_->Path() == path)
        return 0;
    auto folder = std::make_shared<HeldFolder>();
    if (const int err = folder->Open(path); err != 0)
        return err;
    folder_ = std::move(folder);
    return 0;
}

void UnfinishedFile::OpenIn(std::shared_ptr<HeldFolder> folder, const std::string& name,
                            const std::string& target, Temporary kind, const Seen& seen) {
    Discard();
    folder_ = std::move(folder);
    if (const int err = MakeIn(name, target, kind, seen); err != 0)
        throw EFileNotCreated(err, target);
    buffer_.reserve(BufferSize);
}

int UnfinishedFile::Make(const std::string& target, Temporary kind, const Seen& seen) {
    Discard();
    if (target.empty())
        return ENOENT;
    if (const int err = HoldFolderOf(target); err != 0)
        return err;
    return MakeIn(NameOf(target), target, kind, seen);
}

int UnfinishedFile::MakeIn(const std::string& name, const std::string& target, Temporary kind,
                           const Seen& seen) {
    if (name.empty() || name.find('/') != std::string::npos)
        return ENOENT;
    const HeldFolder& folder = *folder_;
    PendingFile file;
    file.folder = folder_;
    file.name = name;
    file.target = target;
    // A name seen free a moment ago needs no second look: the file is only ever linked under
    // it, or renamed without replacing where no nameless file can be made. What took the name
    // since is not looked at, so as not to be taken for a file the checks saw.
    if (seen.what == Seen::What::Nothing && kind == Temporary::Anonymous) {
        if (const int err = folder.NameTooLong(name); err != 0)
            return err;
        kind = Temporary::Named;
        if (folder.MakeNameless(CreationMode(), file.fd) == 0) {
            file.anonymous = true;
            file.linkOnly = true;
            file_ = std::move(file);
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
        const int err = folder.Look(name, own, false);
        nameTaken = err == 0;
        if (!nameTaken && err != ENOENT)
            return err; // a name too long, a file where a folder should be
    }
    struct stat existing = own;
    bool exists = nameTaken;
    if (nameTaken && S_ISLNK(own.st_mode)) {
        const int err = folder.Look(name, existing, true);
        exists = err == 0;
        if (!exists && err != ENOENT)
            return err; // a loop of links
    }
    if (exists && S_ISDIR(existing.st_mode))
        return EISDIR;
    if (exists && !OwnWritable(own))
        if (const int err = folder.MayWrite(name); err != 0)
            return err;
    if (!exists)
        if (const int err = folder.NameTooLong(name); err != 0)
            return err;

    // A nameless file replaces an existing one too, through a hidden name taken only once it is
    // complete: a killed run leaves nothing behind, and finished files share their sync.
    if (kind == Temporary::Anonymous) {
        file.anonymous = folder.MakeNameless(CreationMode(), file.fd) == 0;
        file.nameTaken = nameTaken;
    }
    // What takes a free name meanwhile is never replaced, nor a file put in place of the one
    // seen.
    file.linkOnly = !nameTaken;
    file.device = own.st_dev;
    file.inode = own.st_ino;
    for (int attempt = 0; file.fd < 0 && attempt < 100; ++attempt) {
        std::string temporary = HiddenTemporaryName();
        const int err = folder.MakeNew(temporary, CreationMode(), file.fd);
        if (err == 0)
            file.temporary = std::move(temporary);
        else if (err != EEXIST)
            return err;
    }
    if (file.fd < 0)
        return EEXIST;
    file_ = std::move(file);
    // A replaced file keeps its permissions and, where the user may set it, its group, as it
    // would have if rewritten in place. Only a regular file passes them on: a link (to
    // /dev/null, to someone's open file), a device or a pipe gives way to an ordinary new file.
    keptPermissions_ = 0;
    if (nameTaken && S_ISREG(own.st_mode)) {
        if (limit_) {
            keptPermissions_ = KeptPermissions(own); // given once the copy is complete
            if (::fchown(file_.fd, static_cast<uid_t>(-1), own.st_gid) != 0) {
                // Not a group of this user: the new file keeps the user's own.
            }
        } else {
            KeepGroupAndPermissions(own.st_gid, KeptPermissions(own));
        }
    }
    return 0;
}

bool UnfinishedFile::OwnWritable(const struct stat& own) {
    if (!S_ISREG(own.st_mode) || (own.st_mode & S_IWUSR) == 0)
        return false;
    return own.st_uid == User();
}

void UnfinishedFile::WidenWithinLimit() {
    struct stat made {};
    if (::fstat(file_.fd, &made) != 0)
        throw EInOutError::FromErrno(errno);
    const mode_t wanted = keptPermissions_ != 0 ? keptPermissions_ : 0666 & ~ProcessUmask();
    // Whoever is not the copy's owner, or in its group where that is the source's group, may
    // be in the source's group or not: such a reader gets the less of the two.
    const mode_t group = (limit_->st_mode >> 3) & 07;
    const mode_t others = limit_->st_mode & 07;
    const mode_t allowed = made.st_gid == limit_->st_gid
                               ? 0700 | group << 3 | others
                               : 0700 | (group & others) << 3 | (group & others);
    SetPermissions(file_.fd, wanted & allowed);
}

uid_t UnfinishedFile::User() {
    if (!user_)
        user_ = ::geteuid();
    return *user_;
}

mode_t UnfinishedFile::KeptPermissions(const struct stat& own) {
    // Set-id and sticky bits of a page would make it a program run as its owner; a file of
    // someone else's open to the group or to all was opened by them, not by the user, and the
    // user's new file is not theirs to open.
    mode_t permissions = own.st_mode & 0777;
    if (own.st_uid != User())
        permissions &= ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    return permissions;
}

void UnfinishedFile::KeepGroupAndPermissions(gid_t group, mode_t permissions) {
    // New files of one folder come out alike for a run: the first tells how.
    const std::string& folder = file_.folder->Path();
    if (!made_ || made_->folder != folder) {
        struct stat info {};
        if (::fstat(file_.fd, &info) == 0)
            made_ = Made{folder, info.st_gid, info.st_mode & 07777};
        else
            made_.reset();
    }
    if (made_ && made_->group == group && made_->permissions == permissions)
        return;
    // The group first: changing it clears the set-id bits.
    if (::fchown(file_.fd, static_cast<uid_t>(-1), group) != 0) {
        // Not a group of this user: the new file keeps the user's own.
    }
    SetPermissions(file_.fd, permissions);
}

void UnfinishedFile::Refer(std::string_view bytes) {
    // Short pieces cost less copied than described.
    if (bytes.size() < 256) {
        Write(bytes);
        return;
    }
    if (referred_.size() >= MostReferred)
        Flush();
    referred_.push_back({buffer_.size(), bytes});
}

void UnfinishedFile::Flush() {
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
        const ssize_t written = count == 1 ? ::write(file_.fd, next->iov_base, next->iov_len)
                                           : ::writev(file_.fd, next, count);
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

PendingFile UnfinishedFile::Finish() {
    Flush();
    if (limit_)
        WidenWithinLimit();
    return std::exchange(file_, PendingFile());
}

void UnfinishedFile::Discard() noexcept {
    file_.Drop();
    buffer_.clear();
    referred_.clear();
}
