// The measured side of bench_gallery, a process of its own so that its peak memory is the
// engine's and nothing else's. Each mode prints "<CPU ns> <wall ns>" of its work alone.
//   --engine <folder> <pictures> [style sheet]  a gallery run, as the window starts it
//   --floor <from> <to>     the least any tool must do: the pages of <from> are read into
//                           memory first (not timed, a batch at a time), then each is opened,
//                           written in one write and closed in <to>; existing pages there are
//                           overwritten
//   --idle                  nothing: the peak memory of a process that does no work
#include "IdleHost.h"
#include "gallery/GalleryRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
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

int Floor(const std::string& from, const std::string& to) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(from.c_str());
    if (!listing)
        Fail(from);
    while (const dirent* entry = ::readdir(listing))
        if (std::string_view(entry->d_name).ends_with(".html"))
            names.emplace_back(entry->d_name);
    ::closedir(listing);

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
    for (std::size_t next = 0; next < names.size();) {
        buffer.clear();
        batch.clear();
        while (next < names.size() && (batch.empty() || buffer.size() < Batch / 2)) {
            batch.emplace_back(to + "/" + names[next], ReadInto(buffer, from + "/" + names[next]));
            ++next;
        }
        const std::int64_t cpuFrom = CpuNanoseconds();
        const std::int64_t wallFrom = WallNanoseconds();
        const char* bytes = buffer.data();
        for (const auto& [path, size] : batch) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0)
                Fail(path);
            if (::write(fd, bytes, size) != static_cast<ssize_t>(size))
                Fail(path);
            if (::close(fd) != 0)
                Fail(path);
            bytes += size;
        }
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
        return Floor(argv[2], argv[3]);
    if (mode == "--idle") {
        std::printf("0 0\n");
        return 0;
    }
    std::fprintf(stderr, "usage: see the head of bench_gallery_worker.cpp\n");
    return 2;
}
