// Copies are made several at once, one worker thread per core: decoding is nearly all of the
// work, and the window thread only serves the windows and counts. Each worker writes its
// copies as the pages are written (beside the target, in place once on the disk), through the
// one handle on the copies' folder. A copy carries a stamp of its photo and of itself, which
// is how a later run tells it up to date, or changed by the user.
#include "gallery/photos/WebCopies.h"

#include "gallery/base/Descriptor.h"
#include "gallery/base/Errors.h"
#include "gallery/base/ReadAt.h"
#include "gallery/base/WebFolder.h"
#include "gallery/files/FreeSpace.h"
#include "gallery/files/ReplacingFile.h"
#include "gallery/photos/WebCopy.h"
#include "gallery/photos/WebCopyMark.h"
#include "gallery/photos/WebCopyStamp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>

namespace {

std::string CopyName(const std::string& picture) {
    return std::string(WebCopyFolder) + "/" + picture;
}

std::string FolderNotice() {
    return "Файл не является папкой уменьшенных копий и не будет заменён: " +
           std::string(WebCopyFolder);
}

// FUSE numbers files itself, anew once the kernel has forgotten a name: a copy's number tells
// nothing there.
bool NumbersFilesItself(int fd) {
    struct statfs disk {};
    return ::fstatfs(fd, &disk) == 0 && static_cast<unsigned long>(disk.f_type) == 0x65735546;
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

// Makes the copy, the thumbnail or both of the picture in the current folder, each stamped with
// what it was made from, or throws WebCopy::Unreadable, WebCopy::TooLarge or WebCopy::Stopped.
WebCopy::Made CopyOf(const std::string& picture, const std::atomic<bool>& stop, timespec& time,
                     std::mutex& heldWhole, bool copy, bool thumbnail) {
    const int fd = ::open(picture.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw WebCopy::Unreadable("cannot open");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw WebCopy::Unreadable("not a file");
    }
    auto stamp = WebCopyStamp::OfPhoto(fd, info);
    if (!stamp) {
        ::close(fd);
        throw WebCopy::Unreadable("cannot read");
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
    WebCopy::Made made = WebCopy::Make(file, stop, &heldWhole, copy, thumbnail);
    if (copy)
        made.copy = WebCopyStamp(*stamp).Stamp(made.copy);
    if (thumbnail)
        made.thumbnail = WebCopyStamp(*stamp).Stamp(made.thumbnail);
    return made;
}

} // namespace

WebCopies::WebCopies(const TGallerySettings& settings) : settings_(settings) {}

std::string WebCopies::NameOf(Kind kind, std::size_t index) const {
    return kind == Copy ? settings_.Pictures[index] : ThumbnailName(settings_.Pictures[index]);
}

bool WebCopies::Shown(Kind kind, std::size_t index) const {
    if (index >= states_[kind].size())
        return false;
    const State state = states_[kind][index];
    return state == State::UpToDate || state == State::Made || state == State::UsersOwn;
}

std::string WebCopies::Look(Kind kind, std::size_t i, int pictures, bool coarse, bool numbered,
                            std::uintmax_t& replaced) {
    const std::string& picture = settings_.Pictures[i];
    const std::string name = NameOf(kind, i);
    struct stat named {};
    if (const int err = web_->Look(name, named, false); err != 0) {
        if (err == ENOENT)
            seen_[kind][i].what = ReplacingFile::Seen::What::Nothing;
        return {};
    }
    const Descriptor copy(
        S_ISREG(named.st_mode)
            ? ::openat(web_->Handle(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)
            : -1);
    struct stat info {};
    const bool regular = copy.get() >= 0 && ::fstat(copy.get(), &info) == 0 &&
                         S_ISREG(info.st_mode) && info.st_dev == named.st_dev &&
                         (!numbered || info.st_ino == named.st_ino);
    if (!regular || !CarriesWebCopyMark(copy.get()))
        return "Файл не является уменьшенной копией фотографии и не будет перезаписан: " +
               CopyName(name);
    ReplacingFile::Seen& seen = seen_[kind][i];
    seen.what = ReplacingFile::Seen::What::RegularFile;
    seen.mode = info.st_mode;
    seen.owner = info.st_uid;
    seen.group = info.st_gid;
    seen.device = info.st_dev;
    seen.inode = numbered ? info.st_ino : 0;
    replaced = static_cast<std::uintmax_t>(info.st_blocks) * 512;
    // A copy of an earlier version, without a stamp, is made again once.
    auto stamp = WebCopyStamp::Read(ReadAt(copy.get(), 0, 4096));
    if (!stamp)
        stamp = WebCopyStamp::ReadFrom(copy.get());
    if (!stamp)
        return {};
    const Descriptor photo(::openat(pictures, picture.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat photoInfo {};
    const bool samePhoto = photo.get() >= 0 && ::fstat(photo.get(), &photoInfo) == 0 &&
                           S_ISREG(photoInfo.st_mode) &&
                           stamp->SamePhoto(photo.get(), photoInfo, info, coarse);
    if (!stamp->CopyAsLeft(copy.get(), info, samePhoto ? &photoInfo.st_mtim : nullptr, coarse)) {
        states_[kind][i] = State::UsersOwn;
        replaced = 0;
    } else if (samePhoto) {
        states_[kind][i] = State::UpToDate;
    }
    return {};
}

std::string WebCopies::Check(TRunHost& host) {
    const std::size_t count = settings_.Pictures.size();
    states_[Copy].assign(count, settings_.MakeWebCopies ? State::ToMake : State::Unwanted);
    states_[Thumbnail].assign(count, settings_.MakeOverview ? State::ToMake : State::Unwanted);
    if (settings_.MakeWebCopies) {
        // A photo named as another's thumbnail keeps its copy under that name.
        const std::set<std::string> names(settings_.Pictures.begin(), settings_.Pictures.end());
        for (std::size_t i = 0; i < count; ++i)
            if (states_[Thumbnail][i] == State::ToMake &&
                names.contains(ThumbnailName(settings_.Pictures[i])))
                states_[Thumbnail][i] = State::Clash;
    }
    for (auto& seen : seen_)
        seen.assign(count, {});
    web_.reset();
    mostBytes_ = 0;
    std::array<std::vector<std::uintmax_t>, Kinds> replaced; // the old files' space
    for (auto& space : replaced)
        space.assign(count, 0);
    // A folder that cannot be opened fails the run on changing into it.
    const Descriptor pictures(
        ::open(settings_.SourceFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (pictures.get() < 0)
        return {};
    auto web = std::make_shared<HeldFolder>();
    if (const int err = web->OpenWithoutFollowing(pictures.get(), std::string(WebCopyFolder));
        err == ELOOP || err == ENOTDIR) {
        return FolderNotice();
    } else if (err == ENOENT) {
        // Made on the way: every copy's name is free.
        for (auto& kind : seen_)
            for (ReplacingFile::Seen& seen : kind)
                seen.what = ReplacingFile::Seen::What::Nothing;
    } else if (err != 0) {
        throw EInOutError::FromErrno(err);
    } else {
        struct stat info {};
        if (::fstat(web->Handle(), &info) != 0)
            throw EInOutError::FromErrno(errno);
        web_ = std::move(web);
        webDevice_ = info.st_dev;
        webInode_ = info.st_ino;
    }
    const bool coarse = CoarseTimes(pictures.get());
    const bool numbered = !NumbersFilesItself(pictures.get());
    for (std::size_t i = 0; web_ && i < count; ++i) {
        host.PumpMessages();
        for (const Kind kind : {Copy, Thumbnail}) {
            if (states_[kind][i] != State::ToMake)
                continue;
            if (std::string notice =
                    Look(kind, i, pictures.get(), coarse, numbered, replaced[kind][i]);
                !notice.empty())
                return notice;
        }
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
        if (states_[Thumbnail][i] == State::ToMake) {
            const std::uintmax_t most = InClusters(WebCopy::MostThumbnailBytes(), cluster);
            if (most > replaced[Thumbnail][i])
                mostBytes_ += most - replaced[Thumbnail][i];
            if (replaced[Thumbnail][i] == 0)
                newNames.push_back(ThumbnailName(settings_.Pictures[i]).size());
            beside.push_back(replaced[Thumbnail][i]);
        }
        if (states_[Copy][i] != State::ToMake)
            continue;
        host.PumpMessages();
        const int fd = ::openat(pictures.get(), settings_.Pictures[i].c_str(),
                                O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue; // unreadable: no copy
        struct stat originalInfo {};
        const std::uintmax_t most = ::fstat(fd, &originalInfo) == 0 && S_ISREG(originalInfo.st_mode)
                                        ? InClusters(WebCopy::MostBytes(fd), cluster)
                                        : 0;
        ::close(fd);
        if (most > replaced[Copy][i])
            mostBytes_ += most - replaced[Copy][i];
        if (replaced[Copy][i] == 0)
            newNames.push_back(settings_.Pictures[i].size());
        beside.push_back(replaced[Copy][i]);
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

bool WebCopies::FolderInPlace() const {
    struct stat named {};
    return web_ &&
           ::fstatat(AT_FDCWD, std::string(WebCopyFolder).c_str(), &named, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           S_ISDIR(named.st_mode) && named.st_dev == webDevice_ && named.st_ino == webInode_;
}

std::string WebCopies::Make(TRunHost& host, int first) {
    states_[Copy].resize(settings_.Pictures.size(),
                         settings_.MakeWebCopies ? State::ToMake : State::Unwanted);
    states_[Thumbnail].resize(settings_.Pictures.size(),
                              settings_.MakeOverview ? State::ToMake : State::Unwanted);
    for (auto& seen : seen_)
        seen.resize(settings_.Pictures.size());
    const std::string folderName(WebCopyFolder);
    bool madeFolder = false;
    if (!web_) {
        // Made here, or by someone else since the checks: either way opened without following
        // a link, and a folder this user did not make (nor the folder's owner) is refused.
        const bool made = ::mkdirat(AT_FDCWD, folderName.c_str(), 0777) == 0;
        if (!made && errno != EEXIST)
            throw EInOutError::FromErrno(errno);
        auto web = std::make_shared<HeldFolder>();
        if (const int err = web->OpenWithoutFollowing(AT_FDCWD, folderName);
            err == ELOOP || err == ENOTDIR)
            return FolderNotice();
        else if (err != 0)
            throw EInOutError::FromErrno(err);
        struct stat info {};
        struct stat parent {};
        if (::fstat(web->Handle(), &info) != 0 || ::stat(".", &parent) != 0)
            throw EInOutError::FromErrno(errno);
        if (info.st_uid != ::geteuid() && info.st_uid != parent.st_uid)
            return FolderNotice();
        web_ = std::move(web);
        webDevice_ = info.st_dev;
        webInode_ = info.st_ino;
        madeFolder = made;
    }
    if (!FolderInPlace())
        return FolderNotice();
    const auto pump = [&host] { host.PumpMessages(); };
    ReplacingFile::SweepLeftovers(web_->Handle(), pump);

    std::vector<std::size_t> work;
    const std::size_t count = settings_.Pictures.size();
    for (std::size_t i = 0; i < count; ++i)
        if (states_[Copy][i] == State::ToMake || states_[Thumbnail][i] == State::ToMake)
            work.push_back(i);
    const int alreadyDone = static_cast<int>(count - work.size());
    host.SetProgress(first + alreadyDone);
    if (work.empty())
        return {};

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
            Kind kind;
            timespec time;
        };
        std::vector<Waiting> waiting;
        auto firstWaiting = std::chrono::steady_clock::now();
        const auto settle = [&] {
            file.Settle();
            for (const Waiting& copy : waiting) {
                // Both times: exFAT through FUSE ignores a modification time given alone. A
                // volume that keeps none still has the stamp, which decides; the time only
                // spares reading a copy whole to tell it is as left.
                const timespec times[2] = {copy.time, copy.time};
                if (web_->SetTimes(NameOf(copy.kind, copy.index), times) != 0) {
                    // Nothing more to do: see above.
                }
                states_[copy.kind][copy.index] = State::Made;
            }
            waiting.clear();
        };
        try {
            try {
                for (std::size_t at = next++; at < work.size() && !stop; at = next++) {
                    const std::size_t index = work[at];
                    const std::string& picture = settings_.Pictures[index];
                    const bool wanted[Kinds] = {states_[Copy][index] == State::ToMake,
                                                states_[Thumbnail][index] == State::ToMake};
                    const auto failed = [&](State state) {
                        for (const Kind kind : {Copy, Thumbnail})
                            if (wanted[kind])
                                states_[kind][index] = state;
                        ++done;
                        changed.notify_one();
                    };
                    timespec time{};
                    WebCopy::Made made;
                    try {
                        made =
                            CopyOf(picture, stop, time, heldWhole, wanted[Copy], wanted[Thumbnail]);
                    } catch (const WebCopy::Unreadable&) {
                        failed(State::Unreadable);
                        continue;
                    } catch (const WebCopy::TooLarge&) {
                        failed(State::TooLarge);
                        continue;
                    }
                    for (const Kind kind : {Copy, Thumbnail}) {
                        if (!wanted[kind])
                            continue;
                        const std::string name = NameOf(kind, index);
                        const std::string target = CopyName(name);
                        // A name seen free is only ever linked; one taken since fails here
                        // already, before the copy is counted.
                        struct stat taken {};
                        if (seen_[kind][index].what == ReplacingFile::Seen::What::Nothing &&
                            web_->Look(name, taken, false) == 0)
                            throw EFileNotCreated(EEXIST, target);
                        file.OpenIn(web_, name, target, ReplacingFile::Temporary::Anonymous,
                                    seen_[kind][index]);
                        file.WriteThrough(kind == Copy ? made.copy : made.thumbnail);
                        file.CommitLater();
                        if (waiting.empty())
                            firstWaiting = std::chrono::steady_clock::now();
                        waiting.push_back({index, kind, time});
                    }
                    const auto now = std::chrono::steady_clock::now();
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

    const std::size_t threads = Workers(work.size());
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
        running = static_cast<int>(threads);
    }
    for (std::size_t i = 0; i < threads; ++i)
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
    // The pages name the copies by the folder's name: it must still lead to them.
    if (!FolderInPlace())
        return FolderNotice();
    // A folder made for photos none of which could be read is left out again; it is removed
    // only while empty.
    if (madeFolder && WithoutCopy().size() == count &&
        std::none_of(states_[Thumbnail].begin(), states_[Thumbnail].end(),
                     [](State state) { return state == State::Made; }))
        ::unlinkat(AT_FDCWD, folderName.c_str(), AT_REMOVEDIR);
    return {};
}

std::string WebCopies::PageSource(std::size_t index) const {
    return Shown(Copy, index) ? CopyName(settings_.Pictures[index]) : settings_.Pictures[index];
}

std::string WebCopies::OverviewSource(std::size_t index) const {
    return Shown(Thumbnail, index) ? CopyName(NameOf(Thumbnail, index)) : PageSource(index);
}

std::vector<std::string> WebCopies::Unreadable() const {
    return Named(State::Unreadable);
}

std::vector<std::string> WebCopies::TooLarge() const {
    return Named(State::TooLarge);
}

std::vector<std::string> WebCopies::UsersOwn() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < settings_.Pictures.size(); ++i)
        for (const Kind kind : {Copy, Thumbnail})
            if (i < states_[kind].size() && states_[kind][i] == State::UsersOwn)
                names.push_back(CopyName(NameOf(kind, i)));
    return names;
}

std::vector<std::string> WebCopies::ToMake() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < settings_.Pictures.size(); ++i)
        for (const Kind kind : {Copy, Thumbnail})
            if (i < states_[kind].size() && states_[kind][i] == State::ToMake)
                names.push_back(NameOf(kind, i));
    return names;
}

std::vector<std::string> WebCopies::WithoutCopy() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < settings_.Pictures.size(); ++i)
        if (!Shown(Copy, i))
            names.push_back(settings_.Pictures[i]);
    return names;
}

// Of the copies: a photo that has only a thumbnail is told of as its copy would be (unreadable,
// too large) only where the run makes copies.
std::vector<std::string> WebCopies::Named(State state) const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < states_[Copy].size(); ++i)
        if (states_[Copy][i] == state)
            names.push_back(settings_.Pictures[i]);
    return names;
}
