// The measured side of bench_gallery, a process of its own so that its peak memory is the
// engine's and nothing else's. Each mode prints "<CPU ns> <wall ns>" of its work alone.
//   --engine <folder> <pictures> [style sheet]  a gallery run, as the window starts it
//   --floor <from> <to>     the least any tool must do: the pages of <from> are read into
//                           memory first (not timed, a batch at a time), then each is opened,
//                           written in one write and closed in <to>; existing pages there are
//                           overwritten
//   --safe-floor <from> <to> <pictures>
//                           the floor with the system calls of the engine's promises and
//                           nothing else: a page whose name is free is written without a name
//                           and linked under it; one that replaces a page is written only after
//                           the old page was looked at, its picture looked up and its head
//                           read, and then takes a hidden name and is renamed over the old one;
//                           256 pages share one sync of the file system before their names
//   --idle                  nothing: the peak memory of a process that does no work
#include "IdleHost.h"
#include "gallery/run/GalleryRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::int64_t CpuNanoseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& t) {
        return std::int64_t(t.tv_sec) * 1000000000 + std::int64_t(t.tv_usec) * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

std::int64_t WallNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_gallery_worker: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Whole files read into one buffer, as many as fit.
std::size_t ReadInto(std::string& buffer, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail(path);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const std::size_t at = buffer.size();
    buffer.resize(at + static_cast<std::size_t>(size));
    if (size < 0 || ::pread(fd, buffer.data() + at, static_cast<std::size_t>(size), 0) != size)
        Fail(path);
    ::close(fd);
    return static_cast<std::size_t>(size);
}

int Engine(const std::string& folder, int count, const char* styleSheet) {
    TGallerySettings settings;
    settings.SourceFolder = folder;
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        settings.Pictures.emplace_back(name);
    }
    if (styleSheet)
        settings.StyleSheetPath = styleSheet;
    IdleHost host;
    const std::int64_t cpu = CpuNanoseconds();
    const std::int64_t wall = WallNanoseconds();
    try {
        BuildGallery(settings, host);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "run failed: %s\n", failure.what());
        return 1;
    }
    std::printf("%lld %lld\n", static_cast<long long>(CpuNanoseconds() - cpu),
                static_cast<long long>(WallNanoseconds() - wall));
    return 0;
}

// The page names of folder.
std::vector<std::string> PageNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        Fail(folder);
    while (const dirent* entry = ::readdir(listing))
        if (std::string_view(entry->d_name).ends_with(".html"))
            names.emplace_back(entry->d_name);
    ::closedir(listing);
    return names;
}

// What a page that keeps the engine's promises costs in system calls. The bytes are given;
// picture is the photograph the page shows, looked up before its old page is replaced.
class SafeWriter {
public:
    explicit SafeWriter(const std::string& folder) : folder_(folder) {
        // The checks read the folder's listing once instead of looking up each missing name.
        for (const std::string& name : PageNames(folder))
            taken_.push_back(folder + "/" + name);
        std::sort(taken_.begin(), taken_.end());
    }
    ~SafeWriter() { Settle(); }

    void Write(const std::string& path, const char* bytes, std::size_t size,
               const std::string& picture) {
        const bool replaces = std::binary_search(taken_.begin(), taken_.end(), path);
        if (replaces) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || ::stat(picture.c_str(), &info) != 0)
                Fail(path);
            const int old = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            char head[512];
            if (old < 0 || ::read(old, head, sizeof head) <= 0 || ::close(old) != 0)
                Fail(path);
        }
        const int fd = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes, size) != static_cast<ssize_t>(size))
            Fail(path);
        waiting_.push_back({fd, path, replaces});
        if (waiting_.size() == 256)
            Settle();
    }

    void Settle() {
        if (waiting_.empty())
            return;
        if (::syncfs(waiting_.front().fd) != 0)
            Fail(folder_);
        for (const Waiting& page : waiting_) {
            if (!page.replaces) {
                if (::linkat(page.fd, "", AT_FDCWD, page.path.c_str(), AT_EMPTY_PATH) != 0)
                    Fail(page.path);
            } else {
                const std::string hidden =
                    folder_ + "/.safe-floor-" + std::to_string(counter_++) + ".tmp";
                if (::linkat(page.fd, "", AT_FDCWD, hidden.c_str(), AT_EMPTY_PATH) != 0 ||
                    ::rename(hidden.c_str(), page.path.c_str()) != 0)
                    Fail(page.path);
            }
            ::close(page.fd);
        }
        waiting_.clear();
    }

private:
    struct Waiting {
        int fd;
        std::string path;
        bool replaces;
    };
    std::string folder_;
    std::vector<std::string> taken_;
    std::vector<Waiting> waiting_;
    unsigned counter_ = 0;
};

// pictures is empty for the plain floor.
int Floor(const std::string& from, const std::string& to, const std::string& pictures) {
    const std::vector<std::string> names = PageNames(from);

    // The pages go in batches through one buffer that stays warm: a batch is read in off the
    // clock, then written. A floor holding every page at once would take a gigabyte of fresh
    // memory, which on a virtual machine that hands freed memory back to its host costs more
    // than the writes; the engine holds one page.
    constexpr std::size_t Batch = 32 * 1024 * 1024;
    std::string buffer;
    buffer.reserve(Batch);
    std::vector<std::pair<std::string, std::size_t>> batch; // path, size
    std::int64_t cpu = 0;
    std::int64_t wall = 0;
    const bool safe = !pictures.empty();
    std::optional<SafeWriter> writer;
    // Any picture serves for the look-up: each costs the same.
    const char* const picture[10] = {
        "IMG_00000.jpg", "IMG_00001.jpg", "IMG_00002.jpg", "IMG_00003.jpg", "IMG_00004.jpg",
        "IMG_00005.jpg", "IMG_00006.jpg", "IMG_00007.jpg", "IMG_00008.jpg", "IMG_00009.jpg"};
    std::size_t shown = 0;
    for (std::size_t next = 0; next < names.size();) {
        buffer.clear();
        batch.clear();
        while (next < names.size() && (batch.empty() || buffer.size() < Batch / 2)) {
            batch.emplace_back(to + "/" + names[next], ReadInto(buffer, from + "/" + names[next]));
            ++next;
        }
        const std::int64_t cpuFrom = CpuNanoseconds();
        const std::int64_t wallFrom = WallNanoseconds();
        if (safe && !writer)
            writer.emplace(to);
        const char* bytes = buffer.data();
        for (const auto& [path, size] : batch) {
            if (safe) {
                writer->Write(path, bytes, size, pictures + "/" + picture[++shown % 10]);
                bytes += size;
                continue;
            }
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0)
                Fail(path);
            if (::write(fd, bytes, size) != static_cast<ssize_t>(size))
                Fail(path);
            if (::close(fd) != 0)
                Fail(path);
            bytes += size;
        }
        if (safe && next == names.size())
            writer.reset(); // the last pages take their names
        cpu += CpuNanoseconds() - cpuFrom;
        wall += WallNanoseconds() - wallFrom;
    }
    std::printf("%lld %lld\n", static_cast<long long>(cpu), static_cast<long long>(wall));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--engine" && (argc == 4 || argc == 5))
        return Engine(argv[2], std::atoi(argv[3]), argc == 5 ? argv[4] : nullptr);
    if (mode == "--floor" && argc == 4)
        return Floor(argv[2], argv[3], {});
    if (mode == "--safe-floor" && argc == 5 && *argv[4])
        return Floor(argv[2], argv[3], argv[4]);
    if (mode == "--idle") {
        std::printf("0 0\n");
        return 0;
    }
    std::fprintf(stderr, "usage: see the head of bench_gallery_worker.cpp\n");
    return 2;
}
