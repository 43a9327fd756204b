// The overview's thumbnails: what they add to a run with web copies (CPU and wall, rounds
// interleaved), and what the overview weighs on a phone. Prints figures.
// Usage: bench_overview [photos, default 200] [rounds, default 3] [width, default 6000]
//        [height, default 4000]
#include "CameraPhoto.h"
#include "IdleHost.h"

#include "gallery/run/GalleryRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Any failure to open or a short write ends the whole benchmark at once, so a run never measures
// against a half-written photo.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// Returns an empty array when the file cannot be opened, so the page scan below finds no cells and
// prints zeros instead of failing.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers yes to every question the run puts through AskYesNo, so the build goes on without anyone
// at a window.
class YesHost : public IdleHost {
public:
    bool AskYesNo(const std::string&, const std::string&, TYesDoes) override { return true; }
};

// User plus system time of the whole process, all its threads together, so work the run hands to
// other threads is counted too.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Cost {
    double cpu = 0, wall = 0;
};

// One run in a fresh folder of links to the photos.
Cost RunOnce(const QString& photos, int count, bool overview, const QString& keepIn = {}) {
    QTemporaryDir dir(QDir::tempPath() + "/bench_overview-XXXXXX");
    // With keepIn given, the fresh folder is not removed when dir goes out of scope; any earlier
    // keepIn is deleted and the fresh folder renamed into its place, so the gallery outlives this
    // call.
    if (!keepIn.isEmpty()) {
        dir.setAutoRemove(false);
        QDir(keepIn).removeRecursively();
        QDir().rename(dir.path(), keepIn);
    }
    const QString folder = keepIn.isEmpty() ? dir.path() : keepIn;
    TGallerySettings settings;
    settings.SourceFolder = folder.toStdString();
    settings.MakeWebCopies = true;
    settings.MakeOverview = overview;
    for (int i = 0; i < count; ++i) {
        const QString name = QString("IMG_%1.jpg").arg(1000 + i);
        // Hard links cost no copy of the photo bytes; link fails if the name already exists, which
        // is why each run needs a fresh folder.
        if (::link(QFile::encodeName(photos + "/" + name).constData(),
                   QFile::encodeName(folder + "/" + name).constData()) != 0)
            std::abort();
        settings.Pictures.push_back(name.toStdString());
    }
    ::sync();
    YesHost host;
    // The working directory is saved and restored after the build, so whatever directory the run
    // leaves behind does not carry into the next round.
    const std::string before = QDir::currentPath().toStdString();
    const double cpu = CpuSeconds(), wall = Now();
    BuildGallery(settings, host);
    Cost cost{CpuSeconds() - cpu, Now() - wall};
    if (::chdir(before.c_str()) != 0)
        std::abort();
    return cost;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count averages the two middle values: {1, 2, 3, 4} gives (2 + 3) / 2 = 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int width = argc > 3 ? std::atoi(argv[3]) : 6000;
    const int height = argc > 4 ? std::atoi(argv[4]) : 4000;

    // A few different camera photos, each under many names (hard links): the work per photo
    // is what it would be for as many different ones.
    QTemporaryDir photos(QDir::tempPath() + "/bench_overview-photos-XXXXXX");
    // At most eight real photos are encoded; with 3 photos asked, only 3 are made.
    const int distinct = std::min(count, 8);
    std::printf("writing %d distinct %dx%d photos, %d names\n", distinct, width, height, count);
    std::fflush(stdout);
    for (int i = 0; i < distinct; ++i)
        WriteAll(photos.filePath(QString("d%1.jpg").arg(i)),
                 Photo(width, height, unsigned(i + 1), i % 4 == 3, i % 5 == 2 ? 6 : 1));
    // Name i links to photo i % distinct: with 200 names and 8 photos, IMG_1009 is d1.jpg.
    for (int i = 0; i < count; ++i)
        if (::link(QFile::encodeName(photos.filePath(QString("d%1.jpg").arg(i % distinct)))
                       .constData(),
                   QFile::encodeName(photos.filePath(QString("IMG_%1.jpg").arg(1000 + i)))
                       .constData()) != 0)
            return 1;

    std::printf("\n%d photos of %dx%d, copies alone against copies and thumbnails, %d rounds "
                "interleaved (order alternating), %u cores\n",
                count, width, height, rounds, std::max(1u, std::thread::hardware_concurrency()));
    std::printf("%-6s %10s %10s %10s %10s %8s %8s\n", "round", "cpu copies", "cpu +thumbs",
                "wall copies", "wall +thumbs", "cpu x", "wall x");
    std::vector<double> cpuRatios, wallRatios;
    for (int round = 0; round < rounds; ++round) {
        Cost alone, both;
        // Even rounds run copies alone first and odd rounds the overview first, so neither side
        // always runs second, on warmer caches.
        if (round % 2 == 0) {
            alone = RunOnce(photos.path(), count, false);
            both = RunOnce(photos.path(), count, true);
        } else {
            both = RunOnce(photos.path(), count, true);
            alone = RunOnce(photos.path(), count, false);
        }
        // A ratio above 1 is what the thumbnails add: 12 s against 10 s gives 1.2.
        cpuRatios.push_back(both.cpu / alone.cpu);
        wallRatios.push_back(both.wall / alone.wall);
        std::printf("%-6d %10.2f %10.2f %10.2f %10.2f %8.3f %8.3f\n", round + 1, alone.cpu,
                    both.cpu, alone.wall, both.wall, cpuRatios.back(), wallRatios.back());
        std::fflush(stdout);
    }
    std::printf("ratio copies+thumbnails / copies: cpu min %.3f median %.3f; wall min %.3f "
                "median %.3f\n",
                *std::min_element(cpuRatios.begin(), cpuRatios.end()), Median(cpuRatios),
                *std::min_element(wallRatios.begin(), wallRatios.end()), Median(wallRatios));

    // The overview's weight, from one more run kept on the disk.
    const QString kept = QDir::tempPath() + "/bench_overview-gallery";
    RunOnce(photos.path(), count, true, kept);
    const QByteArray index = ReadAll(kept + "/index.html");
    // Group 1 captures the src of each img tag in index.html, a thumbnail path relative to the
    // gallery folder.
    const QRegularExpression cell("<img src=\"([^\"]+)\"[^>]*>");
    qint64 eagerBytes = 0, firstScreenBytes = 0, allThumbnails = 0, largest = 0;
    int eager = 0, cells = 0;
    // A 390 x 844 phone: three columns of (390 - 16 - 2 * 6) / 3 CSS px, 6 px apart, below
    // the heading (about 60 px with its margins).
    const double side = (390.0 - 16 - 12) / 3;
    // With side = 362 / 3 ≈ 120.7 px, the rows are ceil(784 / 126.7) = ceil(6.19) = 7, so the
    // first screen holds 3 × 7 = 21 cells.
    const int firstScreen = 3 * int(std::ceil((844.0 - 60) / (side + 6)));
    // cells counts matches in page order, incremented by the loop header after each body.
    for (auto it = cell.globalMatch(QString::fromLatin1(index)); it.hasNext(); ++cells) {
        const auto match = it.next();
        const qint64 bytes = QFileInfo(kept + "/" + match.captured(1)).size();
        allThumbnails += bytes;
        largest = std::max(largest, bytes);
        // A tag without loading="lazy" is fetched as soon as the page loads, so its bytes count as
        // eager.
        if (!match.captured(0).contains("loading=\"lazy\"")) {
            ++eager;
            eagerBytes += bytes;
        }
        // Only the first firstScreen cells in page order are taken as visible without scrolling.
        if (cells < firstScreen)
            firstScreenBytes += bytes;
    }
    std::printf("\noverview of %d photos: index.html %lld bytes; thumbnails %lld bytes in all "
                "(%.1f KB each on average, largest %.1f KB)\n",
                cells, static_cast<long long>(index.size()), static_cast<long long>(allThumbnails),
                allThumbnails / 1024.0 / std::max(1, cells), largest / 1024.0);
    std::printf("390x844 phone: first screen %d cells, index.html + their thumbnails %.1f KB; "
                "index.html + every thumbnail loaded without waiting (%d, not lazy) %.1f KB\n",
                firstScreen, (index.size() + firstScreenBytes) / 1024.0, eager,
                (index.size() + eagerBytes) / 1024.0);
    // The kept gallery is deleted here, since RunOnce turned off its automatic removal.
    QDir(kept).removeRecursively();
    return 0;
}
