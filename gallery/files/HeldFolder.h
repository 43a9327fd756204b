// A folder opened once, and the file work done in it by name, relative to that handle: a name is
// looked at, made, linked, renamed and removed in the folder that was opened, whatever its path
// has come to name since. Each call returns the errno value of its failure, or 0.
#pragma once

#include <cerrno>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    // Holds the folder at path. The handle only locates the folder (O_PATH): working in it
    // then asks the same permissions that working by full paths would.
    int Open(const std::string& path);
    // Holds the folder name in the folder open as parent, never through a link: ELOOP or
    // ENOTDIR when name is a link or not a folder.
    int OpenWithoutFollowing(int parent, const std::string& name);
    // The handle, to open the folder itself or name files in it; -1 when none is held.
    int Handle() const { return fd_; }
    const std::string& Path() const { return path_; }

    // What name is, as lstat (followLinks false) or stat would tell.
    int Look(const std::string& name, struct stat& info, bool followLinks) const;
    // Whether the user may write the file name resolves to, as access(W_OK) would tell.
    int MayWrite(const std::string& name) const;
    // ENAMETOOLONG when name is longer than the folder's file system takes, else 0.
    int NameTooLong(const std::string& name) const;

    // A file of the folder's file system without a name (O_TMPFILE), open for writing.
    int MakeNameless(mode_t mode, int& fd) const;
    // A new file under name, never one that exists.
    int MakeNew(const std::string& name, mode_t mode, int& fd) const;
    // Gives the nameless file behind fd the name; EEXIST when it is taken.
    int Link(int fd, const std::string& name) const;
    // Renames from to to unless to exists; EEXIST when it does.
    int RenameWithoutReplacing(const std::string& from, const std::string& to) const;
    // Renames from over to.
    int Rename(const std::string& from, const std::string& to) const;
    void Remove(const std::string& name) const noexcept;
    // Sets name's access and modification times, never through a link.
    int SetTimes(const std::string& name, const timespec times[2]) const;

    // Puts the folder's entries on the disk, and then all the file system holds: a folder's
    // sync may succeed on a file system that has failed since (XFS on some kernels).
    int Sync() const;
    // The same for a folder open as fd, opened before: there a folder's fsync may answer 0 on a
    // file system that has shut down since (XFS), and only its syncfs tells.
    static int SyncOpen(int fd);

    // Whether a sync failed only because the file system has nothing to sync, or cannot.
    static bool NothingToSync(int err) {
        return err == EINVAL || err == EROFS || err == ENOSYS || err == EOPNOTSUPP;
    }

private:
    // Holds fd, opened for path, instead of the folder held so far.
    void Hold(int fd, const std::string& path);
    bool CountsUtf16Units() const;

    int fd_ = -1;
    std::string path_;
};
