// A killed run can leave a hidden temporary behind only between a file's last byte and its
// name; the next run in that folder removes it before writing anything new.
#include "gallery/files/HiddenTemporaries.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view TemporaryPrefix = ".tessellon-";
constexpr std::string_view TemporarySuffix = ".tmp";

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

} // namespace

std::string HiddenTemporaryName() {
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
    return std::string(TemporaryPrefix) + std::to_string(self) + "-" +
           std::to_string(counter.fetch_add(1)) + std::string(TemporarySuffix);
}

int SweepLeftovers(const std::string& folder, const std::function<void()>& pump) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int removed = SweepLeftovers(fd, pump);
    ::close(fd);
    return removed;
}

int SweepLeftovers(int folderFd, const std::function<void()>& pump) {
    const int own = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = own >= 0 ? ::fdopendir(own) : nullptr;
    if (listing == nullptr) {
        if (own >= 0)
            ::close(own);
        return 0;
    }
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
