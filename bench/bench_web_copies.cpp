// Web copies: what one photo costs against vipsthumbnail and ImageMagick, what a second core
// gives, the memory a 100 MP photo takes, and what copies add to a re-run. Prints figures.
// Usage: bench_web_copies [photos for the core comparison, default 200] [rounds, default 7]
//        [rounds of the core comparison, default 3] [photos on the exFAT card, default 40]
#include "../tests/gallery/JpegFixture.h"
#include "CameraPhoto.h"
#include "IdleHost.h"

#include "gallery/photos/WebCopy.h"
#include "gallery/run/GalleryRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Aborts the whole benchmark when the file cannot be opened or fewer bytes were written than
// given, so no later figure is measured against a missing or short fixture.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// Answers yes to every yes/no question a gallery run asks, so BuildGallery goes through without
// waiting on anyone; everything else comes from IdleHost.
class YesHost : public IdleHost {
public:
    bool AskYesNo(const std::string&, const std::string&, TYesDoes) override { return true; }
};

// Returns the first line of /proc/loadavg with its newline, which the callers' format strings rely
// on; it is "?\n" when the file cannot be opened and empty when it opens but yields nothing.
std::string LoadAverage() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    char line[128] = "?\n";
    if (file) {
        if (!std::fgets(line, sizeof line, file))
            line[0] = '\0';
        std::fclose(file);
    }
    return line;
}

// For example, 2 s and 500000 µs give 2.5 s.
double Seconds(const timeval& t) {
    return t.tv_sec + t.tv_usec / 1e6;
}
// The steady clock never jumps with changes to the system time, so only differences between two
// readings carry meaning.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// User plus system CPU of the whole process, every thread's, so work that WebCopy or BuildGallery
// hands to other threads is counted too.
double SelfCpu() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return Seconds(use.ru_utime) + Seconds(use.ru_stime);
}
// Counts only children that have been waited for; std::system waits for its shell, so once it
// returns, the command's CPU is in this figure, the shell's own included.
double ChildCpu() {
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    return Seconds(use.ru_utime) + Seconds(use.ru_stime);
}

// One entry per round, CPU and wall kept side by side.
struct Sample {
    std::vector<double> cpu, wall;
};
// Takes a copy; the vector must not be empty.
double Min(std::vector<double> v) {
    return *std::min_element(v.begin(), v.end());
}
// For an even count this is the upper of the two middle values: {3, 1, 4, 2} sorts to {1, 2, 3, 4}
// and index 2 gives 3, not 2.5.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A command run by the shell; its CPU comes from the children's account.
bool Run(const std::string& command, double& cpu, double& wall) {
    // Both counters are read just before the shell starts, so the differences cover this command
    // alone.
    const double c0 = ChildCpu(), w0 = Now();
    // Output and errors go to /dev/null so the tools' messages do not mix with the printed
    // figures; only a status of 0 counts as success.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    wall = Now() - w0;
    cpu = ChildCpu() - c0;
    return status == 0;
}

// True when the shell's command -v finds the tool on PATH.
bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Settings come by value, so switching MakeWebCopies here never changes the caller's settings.
double BuildSeconds(TGallerySettings settings, bool copies) {
    settings.MakeWebCopies = copies;
    YesHost host;
    // The working directory is put back after the run, so every run starts from the same one
    // whatever BuildGallery does with it.
    const QString keep = QDir::currentPath();
    const double start = Now();
    BuildGallery(settings, host);
    const double wall = Now() - start;
    QDir::setCurrent(keep);
    return wall;
}

// Runs command by the shell, quietly; true when it succeeded.
bool Quiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The same re-runs on an exFAT card through FUSE (exfat-fuse on a loop device), where copies
// were once all made again on each run: photos copies of the fixtures, rounds paired and
// interleaved, the order turned each round. Needs root and exfatprogs, exfat-fuse.
void RerunOnCard(const QString& fixtures, int photos, int rounds) {
    // Nothing on the system is touched unless the effective user is root and both tools are on
    // PATH; otherwise one line is printed.
    if (::geteuid() != 0 || !Have("mkfs.exfat") || !Have("mount.exfat-fuse")) {
        std::printf("Re-run on an exFAT card: needs root, exfatprogs and exfat-fuse\n");
        return;
    }
    // Owns the image file and the mount point; it is removed when the function returns, after the
    // unmount below.
    QTemporaryDir place;
    const std::string image = (place.path() + "/card.img").toStdString();
    const std::string mount = (place.path() + "/card").toStdString();
    QDir(place.path()).mkdir("card");
    std::string loop;
    // A sparse 2 GiB image is made and formatted, and losetup prints the loop device it attached,
    // read here with its newline cut off; loop stays empty if any step failed.
    if (Quiet("truncate -s 2G " + image) && Quiet("mkfs.exfat " + image)) {
        if (std::FILE* found = ::popen(("losetup --find --show " + image).c_str(), "r")) {
            char line[256] = "";
            if (std::fgets(line, sizeof line, found))
                loop.assign(line, std::strcspn(line, "\n"));
            ::pclose(found);
        }
    }
    // A device already attached is detached again when mounting fails, so a failed attempt leaves
    // no loop device behind.
    if (loop.empty() || !Quiet("mount.exfat-fuse " + loop + " " + mount)) {
        std::printf("Re-run on an exFAT card: the card could not be mounted\n");
        if (!loop.empty())
            Quiet("losetup --detach " + loop);
        return;
    }
    {
        TGallerySettings settings;
        settings.SourceFolder = mount;
        for (int i = 0; i < photos; ++i) {
            // Names are zero-padded to four digits and cycle over the four fixtures: photo 6 is
            // p0006.jpg, a real copy of f2.jpg on the card.
            const QString name = QString("p%1.jpg").arg(i, 4, 10, QChar('0'));
            QFile::copy(fixtures + QString("/f%1.jpg").arg(i % 4),
                        QString::fromStdString(mount) + "/" + name);
            settings.Pictures.push_back(name.toStdString());
        }
        // This first run makes every copy; it is reported apart, and each timed run after it meets
        // unchanged photos.
        const double first = BuildSeconds(settings, true);
        Sample with, without;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            double pair[2] = {0, 0};
            for (int turn = 0; turn < 2; ++turn) {
                // True on turn 0 of even rounds and on turn 1 of odd ones: round 0 runs with
                // copies and then without, round 1 without and then with.
                const bool copies = (turn == 0) == (round % 2 == 0);
                const double c0 = SelfCpu();
                const double wall = BuildSeconds(settings, copies);
                Sample& sample = copies ? with : without;
                sample.wall.push_back(wall);
                sample.cpu.push_back(SelfCpu() - c0);
                // Slot 0 always holds the run with copies, whatever the order, so each ratio is
                // with to without within one round.
                pair[copies ? 0 : 1] = wall;
            }
            ratios.push_back(pair[0] / pair[1]);
        }
        std::printf("Re-run of %d unchanged photos on an exFAT card (FUSE), %d rounds, first run "
                    "%.2f s (min / median):\n",
                    photos, rounds, first);
        std::printf("  with copies:    wall %.4f / %.4f s, CPU %.4f / %.4f s\n", Min(with.wall),
                    Median(with.wall), Min(with.cpu), Median(with.cpu));
        std::printf("  without copies: wall %.4f / %.4f s, CPU %.4f / %.4f s\n", Min(without.wall),
                    Median(without.wall), Min(without.cpu), Median(without.cpu));
        std::printf("  wall ratio, with to without, per round: min %.2f, median %.2f\n",
                    Min(ratios), Median(ratios));
    }
    // A plain unmount first; if it fails, a lazy one still lets the loop device be detached.
    if (!Quiet("umount " + mount))
        Quiet("umount -l " + mount);
    Quiet("losetup --detach " + loop);
}

} // namespace

int main(int argc, char** argv) {
    // Arguments are positional, so a later one can only be given with all those before it.
    const int photos = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const int coreRounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const int cardPhotos = argc > 4 ? std::atoi(argv[4]) : 40;
    QTemporaryDir dir;
    const QString d = dir.path();
    std::printf("Making fixtures: 4 photos of 6000 x 4000 with Exif and GPS...\n");
    for (int i = 0; i < 4; ++i)
        WriteAll(d + QString("/f%1.jpg").arg(i), Photo(6000, 4000, i, false, i == 3 ? 6 : 1));
    std::printf("fixture size: %.1f MB\n", QFile(d + "/f0.jpg").size() / 1e6);

    // Per photo, paired and interleaved: each round runs every tool on the same photo.
    const bool vips = Have("vipsthumbnail");
    // Checks the version text as well, since another program called convert may be first on PATH.
    const bool magick =
        Have("convert") && std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
    Sample ours, vipsSample, magickSample;
    // Never set, so WebCopy::Make always runs to its end here.
    std::atomic<bool> stop{false};
    for (int round = 0; round < rounds; ++round) {
        // Rounds cycle over the four fixtures: round 5 uses f1.jpg.
        const QString photo = d + QString("/f%1.jpg").arg(round % 4);
        {
            // The in-process copy is measured with SelfCpu, while the tools are measured through
            // ChildCpu; opening and closing the file fall inside the wall time.
            const double c0 = SelfCpu(), w0 = Now();
            std::FILE* file = std::fopen(QFile::encodeName(photo).constData(), "rb");
            const std::string copy = WebCopy::Make(file, stop);
            std::fclose(file);
            ours.wall.push_back(Now() - w0);
            ours.cpu.push_back(SelfCpu() - c0);
            // Written only after the figures are taken, so the disk write is not counted; its size
            // is the copy size printed below.
            WriteAll(d + "/ours.jpg", QByteArray::fromStdString(copy));
        }
        double cpu = 0, wall = 0;
        // Only successful runs add samples, so a tool's sample can hold fewer rounds than ours.
        if (vips && Run("vipsthumbnail --size 2048 --export-profile srgb -o " +
                            (d + "/v.jpg[Q=85,strip]").toStdString() + " " + photo.toStdString(),
                        cpu, wall))
            vipsSample.cpu.push_back(cpu), vipsSample.wall.push_back(wall);
        if (magick && Run("convert " + photo.toStdString() +
                              " -auto-orient -thumbnail 2048x2048 -quality 85 -strip " +
                              (d + "/m.jpg").toStdString(),
                          cpu, wall))
            magickSample.cpu.push_back(cpu), magickSample.wall.push_back(wall);
    }
    std::printf("\nOne 24 MP photo, %d rounds (min / median, seconds):\n", rounds);
    std::printf("  %-36s CPU %.3f / %.3f   wall %.3f / %.3f   copy %.0f KB\n",
                "Tessellon (libjpeg-turbo)", Min(ours.cpu), Median(ours.cpu), Min(ours.wall),
                Median(ours.wall), QFile(d + "/ours.jpg").size() / 1e3);
    // Printing only when something was measured keeps Min and Median away from an empty vector.
    if (!vipsSample.cpu.empty())
        std::printf("  %-36s CPU %.3f / %.3f   wall %.3f / %.3f   copy %.0f KB\n", "vipsthumbnail",
                    Min(vipsSample.cpu), Median(vipsSample.cpu), Min(vipsSample.wall),
                    Median(vipsSample.wall), QFile(d + "/v.jpg").size() / 1e3);
    else
        std::printf("  vipsthumbnail: not installed (libvips-tools)\n");
    if (!magickSample.cpu.empty())
        std::printf("  %-36s CPU %.3f / %.3f   wall %.3f / %.3f\n", "ImageMagick convert",
                    Min(magickSample.cpu), Median(magickSample.cpu), Min(magickSample.wall),
                    Median(magickSample.wall));
    else
        std::printf("  ImageMagick convert: not installed (imagemagick)\n");
    if (!vipsSample.cpu.empty())
        std::printf("  CPU ratio to vipsthumbnail (median): %.2f\n",
                    Median(ours.cpu) / Median(vipsSample.cpu));

    // A gallery of photos, on every core and on one.
    TGallerySettings settings;
    settings.SourceFolder = QFile::encodeName(d).toStdString();
    for (int i = 0; i < photos; ++i) {
        const QString name = QString("p%1.jpg").arg(i, 4, 10, QChar('0'));
        // Links instead of copies: photo i points at f(i % 4), so 200 photos cost only the four
        // fixtures on disk.
        QFile::link(d + QString("/f%1.jpg").arg(i % 4), d + "/" + name);
        settings.Pictures.push_back(name.toStdString());
    }
    // Removes the web folder beside the photos before each timed run, so no run starts from what
    // the previous one left there.
    const auto clean = [&] { QDir(d + "/web").removeRecursively(); };
    // one ends up holding only the first CPU found in the process's own mask.
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    // Rounds interleaved, the order turned each round, so that the other load of a shared
    // machine falls on both alike. CPU is the process's, every thread's.
    Sample multi, single;
    std::vector<double> ratios;
    std::printf("\nload average before: %s", LoadAverage().c_str());
    for (int round = 0; round < coreRounds; ++round) {
        double multiWall = 0, singleWall = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool everyCore = (turn == 0) == (round % 2 == 0);
            clean();
            // A pid of 0 sets the calling thread's mask; threads started after this inherit it.
            sched_setaffinity(0, sizeof all, everyCore ? &all : &one);
            const double c0 = SelfCpu();
            const double wall = BuildSeconds(settings, true);
            const double cpu = SelfCpu() - c0;
            // Restored at once, so the printing and the next turn start on all cores again.
            sched_setaffinity(0, sizeof all, &all);
            Sample& sample = everyCore ? multi : single;
            sample.wall.push_back(wall);
            sample.cpu.push_back(cpu);
            (everyCore ? multiWall : singleWall) = wall;
            std::printf("  round %d, %s: wall %.2f s, CPU %.2f s (%.2f cores busy)\n", round + 1,
                        everyCore ? "all cores" : "one core ", wall, cpu, cpu / wall);
            std::fflush(stdout);
        }
        // Below 1 means every core was faster than one in that round.
        ratios.push_back(multiWall / singleWall);
    }
    std::printf("load average after: %s", LoadAverage().c_str());
    std::printf("Gallery of %d photos with copies, %d rounds (min / median):\n", photos,
                coreRounds);
    // CPU_COUNT counts the CPUs in the process's mask, which can be fewer than the machine has.
    std::printf("  %d cores: wall %.2f / %.2f s, CPU %.2f / %.2f s\n", CPU_COUNT(&all),
                Min(multi.wall), Median(multi.wall), Min(multi.cpu), Median(multi.cpu));
    std::printf("  one core: wall %.2f / %.2f s, CPU %.2f / %.2f s\n", Min(single.wall),
                Median(single.wall), Min(single.cpu), Median(single.cpu));
    std::printf("  wall ratio, all cores to one, per round: min %.2f, median %.2f\n", Min(ratios),
                Median(ratios));

    // Re-runs over unchanged photos: with copies (all up to date) against without.
    std::vector<double> with, without;
    // Unlike the rounds above, the order here is fixed, with copies first in every round.
    for (int round = 0; round < rounds; ++round) {
        with.push_back(BuildSeconds(settings, true));
        without.push_back(BuildSeconds(settings, false));
    }
    std::printf("Re-run of %d unchanged photos: with copies %.4f s, without %.4f s (medians); "
                "ratio %.2f\n",
                photos, Median(with), Median(without), Median(with) / Median(without));
    // The card's photos are copied from the fixtures in d.
    RerunOnCard(d, cardPhotos, rounds);

    // Peak memory of one copy of a large photo, in a child of its own. A progressive photo is
    // held whole by the decoder: above WebCopy::MostHeld it is refused, not copied.
    struct Large {
        int width, height;
        bool progressive;
    };
    // 12240 x 8160 is about 99.9 MP, shown baseline and progressive; 8400 x 5600 is 47 MP,
    // progressive.
    for (const Large large :
         {Large{12240, 8160, false}, Large{12240, 8160, true}, Large{8400, 5600, true}}) {
        WriteAll(d + "/huge.jpg", Photo(large.width, large.height, 7, large.progressive, 1));
        // A child of its own keeps its peak RSS apart from the parent's earlier peaks; wait4 hands
        // it back in use.
        const pid_t child = fork();
        if (child == 0) {
            std::FILE* file = std::fopen(QFile::encodeName(d + "/huge.jpg").constData(), "rb");
            std::atomic<bool> never{false};
            try {
                const std::string copy = WebCopy::Make(file, never);
                // Exit codes: 0 for a copy made, 1 for an empty one, 3 for a refusal. _exit skips
                // flushing the stdio buffers copied from the parent, which would print its pending
                // output a second time.
                _exit(copy.empty() ? 1 : 0);
            } catch (const WebCopy::TooLarge&) {
                _exit(3);
            }
        }
        int status = 0;
        rusage use{};
        wait4(child, &status, 0, &use);
        // Only exit code 3 counts as refused; any other end, a crash included, is printed without
        // the note. ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB.
        const bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 3;
        std::printf("Peak memory of one %.0f MP copy (%s, %.0f MB file): %.0f MiB (child's max "
                    "RSS, including the program)%s\n",
                    large.width * double(large.height) / 1e6,
                    large.progressive ? "progressive" : "baseline",
                    QFile(d + "/huge.jpg").size() / 1e6, use.ru_maxrss / 1024.0,
                    refused ? "; refused: its coefficients exceed the bound" : "");
    }
    return 0;
}
