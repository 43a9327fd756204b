// Copies are made several at once, one worker thread per core: decoding is nearly all of the
// work, and the window thread only serves the windows and counts. Each worker writes its
// copies as the pages are written (beside the target, in place once on the disk), and a copy
// takes its original's modification time, which is how a later run tells it up to date.
#include "gallery/WebCopies.h"

#include "gallery/Errors.h"
#include "gallery/FreeSpace.h"
#include "gallery/ReplacingFile.h"
#include "gallery/WebCopy.h"
#include "gallery/WebCopyMark.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string CopyName(const std::string& picture) {
    return std::string(WebCopyFolder) + "/" + picture;
}

// True when path is a regular file that carries the program's mark; never waits on a pipe.
bool IsMarkedCopy(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool marked = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && CarriesWebCopyMark(fd);
    ::close(fd);
    return marked;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A worker's finished copies take their names together once this many wait, or once the
// first of them has waited this long: a kill loses no more than that, to be made again.
constexpr std::size_t CopiesPerSync = 8;
constexpr std::chrono::seconds SyncEvery{1};

// How many copies are made at once: one per core.
std::size_t Workers(std::size_t copies) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>({cores, copies, 16});
}

// Makes one copy, or throws WebCopy::Unreadable, WebCopy::TooLarge or WebCopy::Stopped.
std::string CopyOf(const std::string& picture, const std::atomic<bool>& stop, timespec& time,
                   std::mutex& heldWhole) {
    const int fd = ::open(picture.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw WebCopy::Unreadable("cannot open");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw WebCopy::Unreadable("not a file");
    }
    time = info.st_mtim;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        throw WebCopy::Unreadable("cannot open");
    }
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    return WebCopy::Make(file, stop, &heldWhole);
}

} // namespace

std::string WebCopies::Check(TRunHost& host) {
    const std::string folder = settings_.SourceFolder + "/" + std::string(WebCopyFolder);
    states_.assign(settings_.Pictures.size(), State::ToMake);
    std::vector<std::uintmax_t> replaced(settings_.Pictures.size(), 0); // the old copies' space
    struct stat info {};
    const bool folderExists = ::lstat(folder.c_str(), &info) == 0; // else made on the way
    if (folderExists && !S_ISDIR(info.st_mode))
        return "Файл не является папкой уменьшенных копий и не будет заменён: " +
               std::string(WebCopyFolder);
    for (std::size_t i = 0; folderExists && i < settings_.Pictures.size(); ++i) {
        host.PumpMessages();
        const std::string& picture = settings_.Pictures[i];
        const std::string copy = folder + "/" + picture;
        struct stat copyInfo {};
        if (::lstat(copy.c_str(), &copyInfo) != 0)
            continue;
        if (!S_ISREG(copyInfo.st_mode) || !IsMarkedCopy(copy))
            return "Файл не является уменьшенной копией фотографии и не будет перезаписан: " +
                   CopyName(picture);
        struct stat original {};
        if (::stat((settings_.SourceFolder + "/" + picture).c_str(), &original) == 0 &&
            SameTime(original.st_mtim, copyInfo.st_mtim))
            states_[i] = State::UpToDate;
        replaced[i] = static_cast<std::uintmax_t>(copyInfo.st_blocks) * 512;
    }

    // A worker's finished copies wait for their names, each beside the copy it replaces, until
    // CopiesPerSync of them wait: so many old copies, the largest at worst, hold their space
    // meanwhile. Each copy and each old one fills whole clusters; web/ grows by a name for
    // each new copy and the temporaries waiting in it.
    const std::uintmax_t cluster = ClusterBytes(settings_.SourceFolder);
    const std::size_t workers = Workers(settings_.Pictures.size());
    mostBytes_ = 0;
    std::vector<std::uintmax_t> beside;
    std::vector<std::size_t> newNames;
    for (std::size_t i = 0; i < settings_.Pictures.size(); ++i) {
        if (states_[i] != State::ToMake)
            continue;
        host.PumpMessages();
        const std::string original = settings_.SourceFolder + "/" + settings_.Pictures[i];
        const int fd = ::open(original.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue; // unreadable: no copy
        struct stat originalInfo {};
        const std::uintmax_t most = ::fstat(fd, &originalInfo) == 0 && S_ISREG(originalInfo.st_mode)
                                        ? InClusters(WebCopy::MostBytes(fd), cluster)
                                        : 0;
        ::close(fd);
        if (most > replaced[i])
            mostBytes_ += most - replaced[i];
        if (replaced[i] == 0)
            newNames.push_back(settings_.Pictures[i].size());
        beside.push_back(replaced[i]);
    }
    const std::size_t held = std::min(beside.size(), workers * CopiesPerSync);
    std::partial_sort(beside.begin(), beside.begin() + static_cast<std::ptrdiff_t>(held),
                      beside.end(), std::greater<>());
    for (std::size_t i = 0; i < held; ++i)
        mostBytes_ += beside[i];
    if (!newNames.empty())
        mostBytes_ += FolderGrowth(newNames, workers * CopiesPerSync, cluster);
    return {};
}

void WebCopies::Make(TRunHost& host, int first) {
    states_.resize(settings_.Pictures.size(), State::ToMake);
    if (::mkdir(std::string(WebCopyFolder).c_str(), 0777) != 0 && errno != EEXIST)
        throw EInOutError::FromErrno(errno);
    const auto pump = [&host] { host.PumpMessages(); };
    ReplacingFile::SweepLeftovers(std::string(WebCopyFolder), pump);

    std::vector<std::size_t> work;
    for (std::size_t i = 0; i < states_.size(); ++i)
        if (states_[i] == State::ToMake)
            work.push_back(i);
    const int alreadyDone = static_cast<int>(states_.size() - work.size());
    host.SetProgress(first + alreadyDone);
    if (work.empty())
        return;

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
    std::mutex lock;
    std::condition_variable changed;
    std::exception_ptr failure;
    int running = 0;
    std::mutex heldWhole; // one large progressive picture at a time

    const auto worker = [&] {
        ReplacingFile file;
        // Finished copies wait for their names and share one sync: a sync per copy cost a
        // third of the run's wall time on a busy disk, and two cores waited on each other's.
        struct Waiting {
            std::size_t index;
            std::string target;
            timespec time;
        };
        std::vector<Waiting> waiting;
        auto firstWaiting = std::chrono::steady_clock::now();
        const auto settle = [&] {
            file.Settle();
            for (const Waiting& copy : waiting) {
                const timespec times[2] = {{0, UTIME_OMIT}, copy.time};
                (void)::utimensat(AT_FDCWD, copy.target.c_str(), times, AT_SYMLINK_NOFOLLOW);
                states_[copy.index] = State::Made;
            }
            waiting.clear();
        };
        try {
            try {
                for (std::size_t at = next++; at < work.size() && !stop; at = next++) {
                    const std::size_t index = work[at];
                    const std::string& picture = settings_.Pictures[index];
                    timespec time{};
                    std::string bytes;
                    try {
                        bytes = CopyOf(picture, stop, time, heldWhole);
                    } catch (const WebCopy::Unreadable&) {
                        states_[index] = State::Unreadable;
                        ++done;
                        changed.notify_one();
                        continue;
                    } catch (const WebCopy::TooLarge&) {
                        states_[index] = State::TooLarge;
                        ++done;
                        changed.notify_one();
                        continue;
                    }
                    const std::string target = CopyName(picture);
                    file.Open(target);
                    file.WriteThrough(bytes);
                    file.CommitLater();
                    const auto now = std::chrono::steady_clock::now();
                    if (waiting.empty())
                        firstWaiting = now;
                    waiting.push_back({index, target, time});
                    ++done;
                    changed.notify_one();
                    if (waiting.size() >= CopiesPerSync || now - firstWaiting >= SyncEvery)
                        settle();
                }
            } catch (const WebCopy::Stopped&) {
                // The unfinished copy was never opened for writing; the finished ones stay.
            }
            settle();
        } catch (...) {
            // The copies finished before still take their names; this failure is the one
            // reported.
            file.SettleOnTheWayOut();
            const std::lock_guard guard(lock);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
        const std::lock_guard guard(lock);
        --running;
        changed.notify_one();
    };

    const std::size_t count = Workers(work.size());
    std::vector<std::thread> workers;
    // Stops and waits for the workers on every way out, a stop from the window included.
    struct Joined {
        std::atomic<bool>& stop;
        std::vector<std::thread>& workers;
        ~Joined() {
            stop = true;
            for (std::thread& thread : workers)
                thread.join();
        }
    } joined{stop, workers};
    {
        const std::lock_guard guard(lock);
        running = static_cast<int>(count);
    }
    for (std::size_t i = 0; i < count; ++i)
        workers.emplace_back(worker);

    // The window thread serves the windows every few milliseconds, however long a copy takes.
    for (;;) {
        bool finished = false;
        {
            std::unique_lock guard(lock);
            changed.wait_for(guard, std::chrono::milliseconds(4));
            finished = running == 0;
        }
        host.SetProgress(first + alreadyDone + done.load());
        if (finished)
            break;
        host.PumpMessages();
    }
    if (failure)
        std::rethrow_exception(failure);
}

std::string WebCopies::PageSource(std::size_t index) const {
    const std::string& picture = settings_.Pictures[index];
    if (index < states_.size() &&
        (states_[index] == State::UpToDate || states_[index] == State::Made))
        return CopyName(picture);
    return picture;
}

std::vector<std::string> WebCopies::Unreadable() const {
    return Named(State::Unreadable);
}

std::vector<std::string> WebCopies::TooLarge() const {
    return Named(State::TooLarge);
}

std::vector<std::string> WebCopies::WithoutCopy() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < settings_.Pictures.size(); ++i)
        if (PageSource(i) == settings_.Pictures[i])
            names.push_back(settings_.Pictures[i]);
    return names;
}

std::vector<std::string> WebCopies::Named(State state) const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < states_.size(); ++i)
        if (states_[i] == state)
            names.push_back(settings_.Pictures[i]);
    return names;
}
