// What captions and the order by date cost a re-run: 2,000 camera-like photos (Exif with a
// maker note and a thumbnail, XMP, IPTC) re-run with both options on against both off, rounds
// interleaved, CPU (user + system) beside wall. Prints figures.
// Usage: bench_captions [photos, default 2000] [rounds, default 9]
#include "../tests/gallery/DescribedPhoto.h"
#include "IdleHost.h"

#include "gallery/photos/DateTakenOrder.h"
#include "gallery/photos/PhotoDescriptions.h"
#include "gallery/run/GalleryRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

using namespace described;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// Two cameras: one writes a stock text, no offset and a large maker note; the other, a phone,
// writes its offset. Every second photo has a description in XMP, every fourth one in IPTC.
QByteArray CameraPhoto(int index, std::mt19937& random) {
    const bool phone = index % 3 == 0;
    const int minute = (index * 7919) % 1440;
    const QByteArray date = QString("2024:05:%1 %2:%3:%4")
                                .arg(1 + index % 28, 2, 10, QChar('0'))
                                .arg(minute / 60, 2, 10, QChar('0'))
                                .arg(minute % 60, 2, 10, QChar('0'))
                                .arg(index % 60, 2, 10, QChar('0'))
                                .toLatin1();
    QList<Tag> exif{DateTimeOriginal(date), SubSecTimeOriginal(QByteArray::number(index % 100)),
                    UserComment(QByteArray("ASCII\0\0\0", 8), "                        ")};
    if (phone)
        exif.append(OffsetTimeOriginal("+03:00"));
    QByteArray noise(phone ? 2000 : 24000, '\0');
    for (char& c : noise)
        c = char(random());
    exif.append({0x927C, 7, noise}); // the maker note
    QList<QByteArray> segments{
        ExifSegment(Exif({ImageDescription(phone ? "Exif_JPEG_PICTURE" : "OLYMPUS DIGITAL CAMERA"),
                          Make(phone ? "Google" : "OLYMPUS IMAGING CORP.")},
                         exif, phone))};
    if (index % 2 == 0)
        segments.append(
            XmpSegment(Xmp({"x-default|Photo " + QByteArray::number(index) + " on the beach",
                            "ru-RU|" + QString("Фото %1 на пляже").arg(index).toUtf8()})));
    if (index % 4 == 1)
        segments.append(IptcSegment(Iptc(QString("Снимок %1").arg(index).toUtf8(), "\x1B%G")));
    QByteArray scan(60000, '\0');
    for (char& c : scan)
        c = char(random() % 255); // no 0xFF: nothing that looks like a marker
    return Photo(segments, scan);
}

struct Cost {
    double cpu = 0, wall = 0; // ms
};

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

enum class Options { Off, OnListOrdered, OnOrderedInTheRun, OnOrderedReadTwice, Count };
constexpr int OptionCount = int(Options::Count);

// With the options on, the window's list is already in date order when the button is pressed
// (it was ordered when the option was turned on); a build without the window orders first,
// reading each photo once for both; the last row orders, then lets the run read each photo
// again, to show what the single read saves.
Cost Run(const TGallerySettings& base, Options options, const std::vector<std::string>& byDate) {
    const double cpu = CpuMs();
    const auto wall = std::chrono::steady_clock::now();
    TGallerySettings settings = base;
    IdleHost host;
    if (options != Options::Off)
        settings.OrderByDateTaken = settings.CaptionsFromDescriptions = true;
    if (options == Options::OnOrderedInTheRun) {
        // As the terminal build does: the order and the descriptions from one read of each photo.
        DescribedByDate ordered =
            InDateTakenOrderDescribed(settings.SourceFolder, settings.Pictures, true);
        settings.Pictures = std::move(ordered.pictures);
        BuildGallery(settings, host, std::move(ordered.descriptions));
    } else {
        if (options == Options::OnListOrdered)
            settings.Pictures = byDate;
        else if (options == Options::OnOrderedReadTwice)
            settings.Pictures = InDateTakenOrder(settings.SourceFolder, settings.Pictures);
        BuildGallery(settings, host);
    }
    return {
        CpuMs() - cpu,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count()};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const QString base = QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath();
    QTemporaryDir folder(base + "/tessellon-captions-XXXXXX");
    std::mt19937 random(7);
    TGallerySettings settings;
    settings.SourceFolder = folder.path().toStdString();
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        const QString name =
            QString("%1_%2.jpg").arg(i % 3 == 0 ? "IMG" : "P").arg(i, 5, 10, QChar('0'));
        const QByteArray photo = CameraPhoto(i, random);
        bytes += photo.size();
        WriteFile(folder.filePath(name), photo);
        settings.Pictures.push_back(name.toStdString());
    }
    std::sort(settings.Pictures.begin(), settings.Pictures.end());
    std::printf("folder %s, %d photos, %.1f MB, %d rounds after a warm-up round\n",
                qPrintable(folder.path()), count, bytes / 1e6, rounds);

    const std::vector<std::string> byDate =
        InDateTakenOrder(settings.SourceFolder, settings.Pictures);
    // The first run and the warm-up: every later run is a re-run.
    for (int k = 0; k < OptionCount; ++k)
        Run(settings, Options(k), byDate);
    const char* names[OptionCount] = {"both off", "both on, list in date order",
                                      "both on, ordered in the run",
                                      "both on, ordered, read twice"};
    std::vector<double> cpu[OptionCount], wall[OptionCount], cpuRatio[OptionCount],
        wallRatio[OptionCount];
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with another of them, so a drift of the machine falls on all.
        Cost costs[OptionCount];
        for (int k = 0; k < OptionCount; ++k) {
            const int which = (round + k) % OptionCount;
            costs[which] = Run(settings, Options(which), byDate);
        }
        std::printf("round %d:", round + 1);
        for (int k = 0; k < OptionCount; ++k) {
            cpu[k].push_back(costs[k].cpu), wall[k].push_back(costs[k].wall);
            cpuRatio[k].push_back(costs[k].cpu / costs[0].cpu);
            wallRatio[k].push_back(costs[k].wall / costs[0].wall);
            const char* shortNames[OptionCount] = {"off", "on", "on+order", "on+order twice"};
            std::printf("  %s %.1f ms CPU %.1f ms wall", shortNames[k], costs[k].cpu,
                        costs[k].wall);
        }
        std::printf("\n");
    }
    for (int k = 0; k < OptionCount; ++k)
        std::printf("re-run, %-28s CPU median %6.1f ms, wall median %6.1f ms\n", names[k],
                    Median(cpu[k]), Median(wall[k]));
    for (int k = 1; k < OptionCount; ++k) {
        const double median = Median(cpuRatio[k]);
        std::printf("%s / both off:\n  CPU   min %.2f  median %.2f   goal <= 1.3: %s\n", names[k],
                    *std::min_element(cpuRatio[k].begin(), cpuRatio[k].end()), median,
                    median <= 1.3 ? "met" : "NOT met");
        std::printf("  wall  min %.2f  median %.2f\n",
                    *std::min_element(wallRatio[k].begin(), wallRatio[k].end()),
                    Median(wallRatio[k]));
    }
    return 0;
}
