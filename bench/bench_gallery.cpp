// Prints how fast the engine writes a gallery beside how fast `cp -r` copies the result, and
// the peak memory of each run. Figures only: nothing here passes or fails.
#include "IdleHost.h"
#include "gallery/GalleryRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Figures {
    double seconds;
    long peakKiB;
};

// Each run happens in a child process, so its peak memory is its own.
Figures Run(const TGallerySettings& settings) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        IdleHost host;
        try {
            BuildGallery(settings, host);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "run failed: %s\n", failure.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::exit(1);
    return {took.count(), usage.ru_maxrss};
}

double Copy(const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    const std::string command = "cp -r '" + from + "' '" + to + "'";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

std::uintmax_t FolderBytes(const std::string& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        total += entry.file_size();
    return total;
}

Figures Run(const std::string& folder, int count) {
    TGallerySettings settings;
    settings.SourceFolder = folder;
    for (int i = 0; i < count; ++i)
        settings.Pictures.push_back("picture" + std::to_string(i) + ".jpg");
    return Run(settings);
}

// A style sheet of megabytes MiB with LF line ends, written a line at a time.
void WriteStyleSheet(const std::string& path, int megabytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::exit(1);
    const std::string line = "p.gallery > a:hover { color: gold; background: black; }\n";
    const std::size_t lines = static_cast<std::size_t>(megabytes) * 1024 * 1024 / line.size();
    for (std::size_t i = 0; i < lines; ++i)
        std::fwrite(line.data(), 1, line.size(), file);
    if (std::fclose(file) != 0)
        std::exit(1);
}

} // namespace

int main() {
    char pattern[] = "/tmp/tessellon-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    std::printf("%8s %10s %10s %10s %8s %10s %12s\n", "pictures", "MB", "engine s", "cp -r s",
                "ratio", "MB/s", "peak KiB");
    long firstPeak = 0;
    for (const int count : {200, 2000}) {
        const std::string folder = root + "/g" + std::to_string(count);
        std::filesystem::create_directory(folder);
        Figures best{1e9, 0};
        double copy = 1e9;
        for (int round = 0; round < 5; ++round) {
            // Both write into an empty folder, as a first run and a fresh copy do.
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory(folder);
            const Figures figures = Run(folder, count);
            best.seconds = std::min(best.seconds, figures.seconds);
            best.peakKiB = std::max(best.peakKiB, figures.peakKiB);
            copy = std::min(copy, Copy(folder, folder + ".copy"));
        }
        const double megabytes = static_cast<double>(FolderBytes(folder)) / 1e6;
        std::printf("%8d %10.1f %10.3f %10.3f %8.2f %10.0f %12ld\n", count, megabytes, best.seconds,
                    copy, best.seconds / copy, megabytes / best.seconds, best.peakKiB);
        if (firstPeak == 0)
            firstPeak = best.peakKiB;
        else
            std::printf("peak memory grew by %ld KiB from 200 to 2,000 pictures\n",
                        best.peakKiB - firstPeak);
    }

    // The style-sheet copy streams: its peak memory must not grow with the file.
    std::printf("\n%10s %10s %10s %12s\n", "sheet MiB", "copy s", "MB/s", "peak KiB");
    for (const int megabytes : {1, 256}) {
        const std::string folder = root + "/sheet" + std::to_string(megabytes);
        std::filesystem::create_directory(folder);
        WriteStyleSheet(root + "/style.css", megabytes);
        TGallerySettings settings;
        settings.SourceFolder = folder;
        settings.Pictures = {"picture.jpg"};
        settings.StyleSheetPath = root + "/style.css";
        const Figures figures = Run(settings);
        std::printf("%10d %10.3f %10.0f %12ld\n", megabytes, figures.seconds,
                    static_cast<double>(megabytes) * 1.048576 / figures.seconds, figures.peakKiB);
        std::filesystem::remove_all(folder);
    }
    std::filesystem::remove_all(root);
    return 0;
}
