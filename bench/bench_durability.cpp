// Prints what it costs that pages reach the disk before their names do: a run of 2,000 pictures
// as it is, beside the same run with every sync turned into nothing (a preloaded library).
// Run it on a real disk (not tmpfs): bench_durability [folder], by default the current one.
// Figures only: nothing here passes or fails.
#include "IdleHost.h"
#include "gallery/run/GalleryRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Pictures = 2000;
constexpr int Rounds = 7;

TGallerySettings Gallery(const std::string& folder) {
    TGallerySettings settings;
    settings.SourceFolder = folder;
    for (int i = 0; i < Pictures; ++i)
        settings.Pictures.push_back("picture" + std::to_string(i) + ".jpg");
    settings.StyleSheetPath = "style.css"; // rewritten in place, as the user's own sheet is
    return settings;
}

// Whatever earlier runs left unwritten goes to the disk before the clock starts.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::syncfs(fd) != 0)
        std::exit(1);
    ::close(fd);
}

// One run in a program of its own, with the syncs turned off when noSync is set.
double Run(const char* self, const std::string& folder, bool noSync) {
    SyncFolder(folder);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        if (noSync)
            ::setenv("LD_PRELOAD", NOSYNC_LIBRARY, 1);
        ::execl(self, self, "--run", folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::exit(1);
    return took.count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string FileSystemName(const std::string& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0)
        return "?";
    switch (info.f_type) {
    case 0xEF53:
        return "ext4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x01021994:
        return "tmpfs (no disk: the figures mean nothing)";
    default:
        char hex[32];
        std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(info.f_type));
        return hex;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--run") == 0) {
        IdleHost host;
        try {
            BuildGallery(Gallery(argv[2]), host);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "run failed: %s\n", failure.what());
            return 1;
        }
        return 0;
    }
    const std::string base = argc > 1 ? argv[1] : ".";
    std::string pattern = base + "/tessellon-durability-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::string folder = pattern;
    std::printf("%d pictures on %s (%s); median of %d runs\n", Pictures, folder.c_str(),
                FileSystemName(folder).c_str(), Rounds);
    std::printf("%-34s %10s %10s %8s\n", "", "synced s", "unsynced s", "ratio");
    const std::string sheet(64 * 1024, 'p');
    for (const bool again : {false, true}) {
        std::vector<double> synced;
        std::vector<double> unsynced;
        for (int round = 0; round < Rounds; ++round) {
            for (const bool noSync : {false, true}) {
                if (!again) {
                    std::filesystem::remove_all(folder);
                    std::filesystem::create_directory(folder);
                }
                if (std::FILE* file = std::fopen((folder + "/style.css").c_str(), "wb")) {
                    std::fwrite(sheet.data(), 1, sheet.size(), file);
                    std::fclose(file);
                }
                (noSync ? unsynced : synced).push_back(Run(argv[0], folder, noSync));
            }
        }
        const double withSync = Median(synced);
        const double without = Median(unsynced);
        std::printf("%-34s %10.3f %10.3f %8.2f\n",
                    again ? "run replacing its pages" : "first run into an empty folder", withSync,
                    without, withSync / without);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
