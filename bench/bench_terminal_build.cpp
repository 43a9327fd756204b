// A gallery with web copies built from a terminal (`tessellon --build --web-copies`) against the
// same gallery built from the window's button (offscreen, the question answered No), CPU and
// wall, rounds interleaved; then against llgal making 2048 px slides of the same 24 MP photos
// (`llgal --sx 2048 --sy 2048`, with its thumbnails). Prints figures.
//
// llgal is not a test dependency: install it by hand (`apt-get install llgal`); without it that
// part is left out. Every photo is one of eight made here (6000 x 4000, Exif with GPS), linked
// under as many names as asked, so the folders take little disk; every round starts without
// pages, copies or slides.
//
// Usage: bench_terminal_build [photos, default 200] [rounds, default 3]
//                             [photos for llgal, default 200] [rounds for llgal, default 3;
//                             0 leaves llgal out]
#include "../tests/windows/ProgramRun.h"
#include "CameraPhoto.h"

#include "platform/MessageBoxes.h"
#include "windows/StartUp.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Every thread of this process: the window's run has a thread and workers of its own.
double SelfCpu() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    return Seconds(use.ru_utime) + Seconds(use.ru_stime);
}
double ChildCpu() {
    rusage use{};
    ::getrusage(RUSAGE_CHILDREN, &use);
    return Seconds(use.ru_utime) + Seconds(use.ru_stime);
}
double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string LoadAverage() {
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

struct Figures {
    double cpu = 0;
    double wall = 0;
};

// A command run by the shell, its output dropped; its CPU is its children's.
Figures Shell(const std::string& command) {
    const double c0 = ChildCpu(), w0 = Now();
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return {ChildCpu() - c0, Now() - w0};
}

std::string Quoted(const QString& path) {
    return "'" + QFile::encodeName(path).toStdString() + "'";
}

// A folder of count photos, each a hard link to one of the eight originals.
void Fill(const QString& folder, const QString& originals, int count) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QByteArray from = QFile::encodeName(originals + QString("/o%1.jpg").arg(i % 8));
        const QByteArray to =
            QFile::encodeName(folder + QString("/IMG_%1.jpg").arg(i, 4, 10, QChar('0')));
        if (::link(from.constData(), to.constData()) != 0)
            std::abort();
    }
}

// What a run leaves: pages and copies, or llgal's slides, thumbnails and pages.
void Clean(const QString& folder) {
    QDir(folder + "/web").removeRecursively();
    QDir(folder + "/.llgal").removeRecursively();
    QDir dir(folder);
    for (const QString& name : dir.entryList({"*.html"}, QDir::Files))
        dir.remove(name);
}

// The program as the tests run it from a terminal, without a display; its CPU is its own.
Figures Terminal(const QString& folder) {
    const double c0 = ChildCpu(), w0 = Now();
    QProcess program;
    Start(program, {"--build", "--web-copies", folder});
    if (const Run run = Ended(program, -1); run.status != 0) {
        std::fprintf(stderr, "failed: --build --web-copies: %s\n", qPrintable(run.err));
        std::exit(1);
    }
    return {ChildCpu() - c0, Now() - w0};
}

Figures Window(const QString& folder) {
    ProgramWindows windows(QFile::encodeName(folder));
    windows.Show();
    windows.Form1.webcopies->setChecked(true);
    MessageBoxHook::AnswerNext(false);
    const QString keep = QDir::currentPath();
    const double c0 = SelfCpu(), w0 = Now();
    QTest::mouseClick(windows.Form1.SpeedButton1, Qt::LeftButton);
    const Figures figures{SelfCpu() - c0, Now() - w0};
    QDir::setCurrent(keep);
    if (MessageBoxHook::TakeShown().size() != 1)
        std::abort();
    return figures;
}

void PrintRow(const char* what, const std::vector<double>& cpu, const std::vector<double>& wall) {
    std::printf("  %-34s CPU %7.2f / %7.2f   wall %7.2f / %7.2f\n", what, Min(cpu), Median(cpu),
                Min(wall), Median(wall));
}

// Two programs' rounds, interleaved (the first goes first in even rounds), with the ratio of the
// second to the first per round.
void Compare(const char* firstName, const std::function<Figures()>& first, const char* secondName,
             const std::function<Figures()>& second, int rounds) {
    std::vector<double> cpu[2], wall[2], cpuRatio, wallRatio;
    for (int round = 0; round < rounds; ++round) {
        Figures figures[2];
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (round % 2 == 0) ? turn : 1 - turn;
            figures[which] = which == 0 ? first() : second();
        }
        for (int which = 0; which < 2; ++which) {
            cpu[which].push_back(figures[which].cpu);
            wall[which].push_back(figures[which].wall);
        }
        cpuRatio.push_back(figures[1].cpu / figures[0].cpu);
        wallRatio.push_back(figures[1].wall / figures[0].wall);
        std::printf("  round %d: %s CPU %.2f s wall %.2f s; %s CPU %.2f s wall %.2f s; ratio "
                    "CPU %.3f wall %.3f\n",
                    round + 1, firstName, figures[0].cpu, figures[0].wall, secondName,
                    figures[1].cpu, figures[1].wall, cpuRatio.back(), wallRatio.back());
        std::fflush(stdout);
    }
    std::printf("  (min / median of %d rounds, seconds)\n", rounds);
    PrintRow(firstName, cpu[0], wall[0]);
    PrintRow(secondName, cpu[1], wall[1]);
    std::printf("  %-34s CPU %7.3f / %7.3f   wall %7.3f / %7.3f\n", "ratio, per round",
                Min(cpuRatio), Median(cpuRatio), Min(wallRatio), Median(wallRatio));
}

// Fills the folders first and second with count photos each, then compares builds of them, each
// round's build in a folder cleaned of the last round's gallery.
void CompareFresh(const QString& originals, int count, const char* firstName, const QString& first,
                  const std::function<Figures(const QString&)>& buildFirst, const char* secondName,
                  const QString& second, const std::function<Figures(const QString&)>& buildSecond,
                  int rounds) {
    Fill(first, originals, count);
    Fill(second, originals, count);
    Compare(
        firstName,
        [&] {
            Clean(first);
            return buildFirst(first);
        },
        secondName,
        [&] {
            Clean(second);
            return buildSecond(second);
        },
        rounds);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    PrepareApplication(application);
    MessageBoxHook::Enable(true);
    const int photos = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int llgalPhotos = argc > 3 ? std::atoi(argv[3]) : 200;
    const int llgalRounds = argc > 4 ? std::atoi(argv[4]) : 3;

    QTemporaryDir dir(QDir::tempPath() + "/bench_terminal_build-XXXXXX");
    const QString d = dir.path();
    std::printf("Making 8 photos of 6000 x 4000 with Exif and GPS...\n");
    QDir().mkpath(d + "/originals");
    for (int i = 0; i < 8; ++i) {
        QFile file(d + QString("/originals/o%1.jpg").arg(i));
        const QByteArray bytes = Photo(6000, 4000, unsigned(i), false, i == 3 ? 6 : 1);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    std::printf("photo size: %.1f MB; %ld cores; load average before: %s\n",
                QFile(d + "/originals/o0.jpg").size() / 1e6, ::sysconf(_SC_NPROCESSORS_ONLN),
                LoadAverage().c_str());

    std::printf("\n%d photos with web copies: the window's run, then `tessellon --build "
                "--web-copies` (goal: CPU ratio at most 1.05)\n",
                photos);
    CompareFresh(d + "/originals", photos, "window (create button)", d + "/window", Window,
                 "terminal (--build)", d + "/terminal", Terminal, rounds);

    if (llgalRounds <= 0)
        return 0;
    if (std::system("command -v llgal >/dev/null 2>&1") != 0) {
        std::printf("\nllgal is not installed (apt-get install llgal): its comparison is left "
                    "out.\n");
        return 0;
    }
    std::printf("\n%d photos of 24 MP: `llgal --sx 2048 --sy 2048`, then `tessellon --build "
                "--web-copies` (goal: both ratios at most 0.15)\n",
                llgalPhotos);
    CompareFresh(
        d + "/originals", llgalPhotos, "llgal --sx 2048 --sy 2048", d + "/llgal",
        [](const QString& folder) {
            return Shell("cd " + Quoted(folder) + " && llgal --sx 2048 --sy 2048");
        },
        "tessellon --build --web-copies", d + "/tessellon", Terminal, llgalRounds);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}
