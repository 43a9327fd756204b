// The tests' own FUSE file system: passes every call through to a folder, and can be a slow
// share (each fsync and folder read waits a chosen time), a volume that answers only some
// seconds after it was mounted, or a dead mount (no call answered while SIGUSR1 is in force or
// the control file exists; SIGUSR2 brings it back). With log=PATH it appends a line to PATH for
// each call that stores bytes or gives a name ("write /a", "fsync /a", "fsyncdir /",
// "rename /a /b", "link /a /b"), in the order answered, so a test can tell what reached the disk
// before what. With refuse_noreplace it refuses renames with flags (RENAME_NOREPLACE), as sshfs
// and bindfs do, while it has hard links. With whole_seconds it keeps and shows times to the
// second, as cards and shares do. With no_links it has no hard links, as FAT and exFAT through
// FUSE have none; with arrive=PATH, the file at PATH (outside the volume) is moved, once, to the
// name a refused link was to give: another program saving a file under that name at that
// moment. With fail_syncs every fsync of a file or folder fails with EIO, as on a share whose
// server could not store what it was sent. With fragment=N it reports its blocks in units of N
// bytes while its preferred block stays the backing file system's: a card's driver reporting
// fragments of its clusters. Run in the foreground; prints "ready" once the kernel has greeted
// it, so a test knows the mount is there.
//
//   tessellon_testfs FOLDER MOUNTPOINT [-o delay_ms=N,answer_after=S,control=PATH,log=PATH,...]
//
// Logged calls: write, fsync, fsyncdir, rename, link, unlink, rmdir.
#define FUSE_USE_VERSION 35

#include <fuse.h>
#include <fuse_opt.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace {

struct Options {
    int delayMs = 0;
    int answerAfter = 0;
    char* control = nullptr;
    char* log = nullptr;
    int refuseNoReplace = 0; // renames that must not replace fail, as on sshfs
    int wholeSeconds = 0;    // times are kept to the second, as on cards and shares
    int noLinks = 0;         // no hard links, as on FAT and exFAT
    char* arrive = nullptr;  // a file moved to the name a refused link was to give
    int failSyncs = 0;       // every fsync fails
    int fragment = 0;        // the unit blocks are reported in, when not the backing's
};

Options options;
int backing = -1; // the folder passed through, opened once
int logFd = -1;   // where calls are logged, when asked
std::atomic<bool> stopped{false};
std::chrono::steady_clock::time_point answersFrom;

const fuse_opt OptionSpecs[] = {
    {"delay_ms=%d", offsetof(Options, delayMs), 0},
    {"answer_after=%d", offsetof(Options, answerAfter), 0},
    {"control=%s", offsetof(Options, control), 0},
    {"log=%s", offsetof(Options, log), 0},
    {"refuse_noreplace", offsetof(Options, refuseNoReplace), 1},
    {"whole_seconds", offsetof(Options, wholeSeconds), 1},
    {"no_links", offsetof(Options, noLinks), 1},
    {"arrive=%s", offsetof(Options, arrive), 0},
    {"fail_syncs", offsetof(Options, failSyncs), 1},
    {"fragment=%d", offsetof(Options, fragment), 0},
    FUSE_OPT_END,
};

// Every call passes here first: a dead mount keeps the caller waiting, as a share whose server
// is gone does.
void Gate() {
    using namespace std::chrono_literals;
    for (;;) {
        const bool dead =
            stopped.load() || (options.control && ::access(options.control, F_OK) == 0);
        if (!dead && std::chrono::steady_clock::now() >= answersFrom)
            return;
        std::this_thread::sleep_for(20ms);
    }
}

void SlowDown() {
    if (options.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
}

// One line per call, written whole (O_APPEND) whichever thread answers.
void Note(const char* call, const char* path, const char* to = nullptr) {
    if (logFd < 0)
        return;
    std::string line = std::string(call) + " " + (path ? path : "?");
    if (to)
        line += std::string(" ") + to;
    line += "\n";
    (void)!::write(logFd, line.data(), line.size());
}

// The path relative to the backing folder.
const char* At(const char* path) {
    return path[1] == '\0' ? "." : path + 1;
}

int Errno(int result) {
    return result < 0 ? -errno : result;
}

// A file made through the mount belongs to whoever made it, as on a share.
int GiveToCaller(const char* path) {
    const fuse_context* caller = fuse_get_context();
    return Errno(::fchownat(backing, At(path), caller->uid, caller->gid, AT_SYMLINK_NOFOLLOW));
}

void* Init(fuse_conn_info*, fuse_config* config) {
    // Nothing is cached, so every look reaches this process (and waits at the gate).
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return nullptr;
}

int GetAttr(const char* path, struct stat* info, fuse_file_info*) {
    Gate();
    const int result = Errno(::fstatat(backing, At(path), info, AT_SYMLINK_NOFOLLOW));
    if (options.wholeSeconds)
        info->st_atim.tv_nsec = info->st_mtim.tv_nsec = info->st_ctim.tv_nsec = 0;
    return result;
}

int Access(const char* path, int mask) {
    Gate();
    return Errno(::faccessat(backing, At(path), mask, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, size_t size) {
    Gate();
    const ssize_t length = ::readlinkat(backing, At(path), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

int OpenDir(const char* path, fuse_file_info* file) {
    Gate();
    const int fd = ::openat(backing, At(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return -errno;
    }
    file->fh = reinterpret_cast<uint64_t>(dir);
    return 0;
}

int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* file,
            fuse_readdir_flags) {
    Gate();
    SlowDown();
    DIR* dir = reinterpret_cast<DIR*>(file->fh);
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &info, 0, fuse_fill_dir_flags{}))
            break;
    }
    return 0;
}

int ReleaseDir(const char*, fuse_file_info* file) {
    ::closedir(reinterpret_cast<DIR*>(file->fh));
    return 0;
}

int FsyncDir(const char* path, int, fuse_file_info* file) {
    Gate();
    SlowDown();
    if (options.failSyncs)
        return -EIO;
    const int result = Errno(::fsync(::dirfd(reinterpret_cast<DIR*>(file->fh))));
    if (result == 0)
        Note("fsyncdir", path);
    return result;
}

int MkDir(const char* path, mode_t mode) {
    Gate();
    if (::mkdirat(backing, At(path), mode) != 0)
        return -errno;
    return GiveToCaller(path);
}

int Unlink(const char* path) {
    Gate();
    const int result = Errno(::unlinkat(backing, At(path), 0));
    if (result == 0)
        Note("unlink", path);
    return result;
}

int RmDir(const char* path) {
    Gate();
    const int result = Errno(::unlinkat(backing, At(path), AT_REMOVEDIR));
    if (result == 0)
        Note("rmdir", path);
    return result;
}

int SymLink(const char* target, const char* path) {
    Gate();
    if (::symlinkat(target, backing, At(path)) != 0)
        return -errno;
    return GiveToCaller(path);
}

int Rename(const char* from, const char* to, unsigned int flags) {
    Gate();
    if (options.refuseNoReplace && flags != 0)
        return -EINVAL;
    const int result = Errno(::renameat2(backing, At(from), backing, At(to), flags));
    if (result == 0)
        Note("rename", from, to);
    return result;
}

int Link(const char* from, const char* to) {
    Gate();
    if (options.noLinks) {
        static std::atomic<bool> arrived{false};
        if (options.arrive && !arrived.exchange(true))
            (void)!::renameat(AT_FDCWD, options.arrive, backing, At(to));
        return -EPERM;
    }
    const int result = Errno(::linkat(backing, At(from), backing, At(to), 0));
    if (result == 0)
        Note("link", from, to);
    return result;
}

int ChMod(const char* path, mode_t mode, fuse_file_info*) {
    Gate();
    return Errno(::fchmodat(backing, At(path), mode, 0));
}

int ChOwn(const char* path, uid_t owner, gid_t group, fuse_file_info*) {
    Gate();
    return Errno(::fchownat(backing, At(path), owner, group, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* file) {
    Gate();
    if (file)
        return Errno(::ftruncate(static_cast<int>(file->fh), size));
    const int fd = ::openat(backing, At(path), O_WRONLY);
    if (fd < 0)
        return -errno;
    const int result = Errno(::ftruncate(fd, size));
    ::close(fd);
    return result;
}

int UTimeNs(const char* path, const timespec given[2], fuse_file_info*) {
    Gate();
    timespec times[2] = {given[0], given[1]};
    for (timespec& time : times)
        if (options.wholeSeconds && time.tv_nsec != UTIME_NOW && time.tv_nsec != UTIME_OMIT)
            time.tv_nsec = 0;
    return Errno(::utimensat(backing, At(path), times, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* path, mode_t mode, fuse_file_info* file) {
    Gate();
    const int fd = ::openat(backing, At(path), file->flags, mode);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return GiveToCaller(path);
}

int Open(const char* path, fuse_file_info* file) {
    Gate();
    const int fd = ::openat(backing, At(path), file->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    Gate();
    return Errno(static_cast<int>(::pread(static_cast<int>(file->fh), buffer, size, offset)));
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    Gate();
    Note("write", path);
    return Errno(static_cast<int>(::pwrite(static_cast<int>(file->fh), buffer, size, offset)));
}

int StatFs(const char*, struct statvfs* info) {
    Gate();
    const int result = Errno(::fstatvfs(backing, info));
    if (result == 0 && options.fragment > 0 && info->f_frsize > 0) {
        const unsigned long per = info->f_frsize / static_cast<unsigned long>(options.fragment);
        info->f_bsize = info->f_frsize;
        info->f_frsize = static_cast<unsigned long>(options.fragment);
        info->f_blocks *= per;
        info->f_bfree *= per;
        info->f_bavail *= per;
    }
    return result;
}

int Flush(const char*, fuse_file_info*) {
    Gate();
    return 0;
}

int Release(const char*, fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
    return 0;
}

int Fsync(const char* path, int dataOnly, fuse_file_info* file) {
    Gate();
    SlowDown();
    if (options.failSyncs)
        return -EIO;
    const int fd = static_cast<int>(file->fh);
    const int result = Errno(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
    if (result == 0)
        Note("fsync", path);
    return result;
}

int Fallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* file) {
    Gate();
    return Errno(::fallocate(static_cast<int>(file->fh), mode, offset, length));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: %s FOLDER MOUNTPOINT "
            "[-o delay_ms=N,answer_after=S,control=PATH,log=PATH,refuse_noreplace,whole_seconds,"
            "no_links,arrive=PATH,fail_syncs,fragment=N]\n",
            argv[0]);
        return 2;
    }
    backing = ::open(argv[1], O_RDONLY | O_DIRECTORY);
    if (backing < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // The folder is passed on by its handle; FUSE gets the rest, run in the foreground.
    fuse_args args = FUSE_ARGS_INIT(argc - 1, argv + 1);
    args.argv[0] = argv[0];
    if (fuse_opt_parse(&args, &options, OptionSpecs, nullptr) != 0)
        return 2;
    fuse_opt_add_arg(&args, "-f");
    if (options.log) {
        logFd = ::open(options.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd < 0) {
            std::perror(options.log);
            return 1;
        }
    }
    answersFrom = std::chrono::steady_clock::now() + std::chrono::seconds(options.answerAfter);
    std::signal(SIGUSR1, [](int) { stopped = true; });
    std::signal(SIGUSR2, [](int) { stopped = false; });

    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.access = Access;
    operations.readlink = ReadLink;
    operations.opendir = OpenDir;
    operations.readdir = ReadDir;
    operations.releasedir = ReleaseDir;
    operations.fsyncdir = FsyncDir;
    operations.mkdir = MkDir;
    operations.unlink = Unlink;
    operations.rmdir = RmDir;
    operations.symlink = SymLink;
    operations.rename = Rename;
    operations.link = Link;
    operations.chmod = ChMod;
    operations.chown = ChOwn;
    operations.truncate = Truncate;
    operations.utimens = UTimeNs;
    operations.create = Create;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = StatFs;
    operations.flush = Flush;
    operations.release = Release;
    operations.fsync = Fsync;
    operations.fallocate = Fallocate;
    const int status = fuse_main(args.argc, args.argv, &operations, nullptr);
    fuse_opt_free_args(&args);
    return status;
}
