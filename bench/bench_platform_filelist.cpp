// Fills the file list with a folder of 100,000 pictures (read, sort, show and first paint)
// against `ls` of the same folder, which reads, sorts and prints the names too. ls is forked and
// exec'd, no shell; rounds alternate and the ratios are taken within each round. CPU time
// (user + system) beside wall time: the whole process on both sides, as the list reads on a
// thread of its own. Meanwhile a timer probe measures the longest time the window thread served
// no events: the stall a user sees. Offscreen unless the caller chose a platform.
#include "platform/FileList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int PictureCount = 100000;
constexpr int Rounds = 7;

// The probe's period: the stall figure cannot fall below it.
constexpr int ProbeMs = 2;

struct Sample {
    double cpuMs;
    double wallMs;
    double stallMs = 0; // the longest time without a pass of the event loop
};

double ProcessCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double Ms(const timeval& t) {
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

// ls with its output read to the end, as a program showing the list would have to.
Sample Ls(const QByteArray& folder) {
    int out[2];
    if (::pipe(out) != 0)
        std::exit(1);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("ls", "ls", folder.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[65536];
    while (::read(out[0], buffer, sizeof buffer) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::exit(1);
    return {Ms(usage.ru_utime) + Ms(usage.ru_stime), double(timer.nsecsElapsed()) / 1e6};
}

Sample Fill(FileList& list, const QString& folder) {
    list.SetFolder(QByteArray("/")); // a folder of no pictures, so each round fills anew
    QApplication::processEvents();
    QElapsedTimer timer;
    qint64 lastPass = 0;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = timer.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastPass);
        lastPass = now;
    });
    probe.start();
    const double cpu = ProcessCpuMs();
    timer.start();
    list.SetFolder(QFile::encodeName(folder));
    list.repaint(); // the first paint of the new names
    const qint64 end = timer.nsecsElapsed();
    const double cpuMs = ProcessCpuMs() - cpu;
    longestGap = std::max(longestGap, end - lastPass);
    return {cpuMs, double(end) / 1e6, double(longestGap) / 1e6};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    for (int n = 0; n < PictureCount; ++n) {
        // Mixed case and unpadded numbers, so the sort has real work to do.
        const QString name = QStringLiteral("%1%2.jpg").arg(n % 3 ? "img" : "IMG").arg(n);
        const int fd =
            ::open(QFile::encodeName(folder.filePath(name)).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        ::close(fd);
    }

    FileList list;
    list.resize(151, 97);
    list.show();
    QApplication::processEvents();
    std::vector<double> listCpu, listWall, lsCpu, lsWall, cpuRatio, wallRatio, stall;
    for (int round = 0; round < Rounds; ++round) {
        Sample ours{};
        Sample ls{};
        if (round % 2) {
            ls = Ls(QFile::encodeName(folder.path()));
            ours = Fill(list, folder.path());
        } else {
            ours = Fill(list, folder.path());
            ls = Ls(QFile::encodeName(folder.path()));
        }
        listCpu.push_back(ours.cpuMs);
        listWall.push_back(ours.wallMs);
        lsCpu.push_back(ls.cpuMs);
        lsWall.push_back(ls.wallMs);
        cpuRatio.push_back(ours.cpuMs / ls.cpuMs);
        wallRatio.push_back(ours.wallMs / ls.wallMs);
        stall.push_back(ours.stallMs);
    }
    std::printf("%d empty .jpg files, %d rounds, locale %s, %lld names listed\n", PictureCount,
                Rounds, qPrintable(QLocale().name()), static_cast<long long>(list.Names().size()));
    std::printf("  per round, ms:      list CPU  list wall    ls CPU   ls wall   CPU ratio  "
                "wall ratio  stall\n");
    for (std::size_t round = 0; round < listCpu.size(); ++round)
        std::printf("  %-18zu %9.1f %10.1f %9.1f %9.1f %11.2f %11.2f %6.1f\n", round + 1,
                    listCpu[round], listWall[round], lsCpu[round], lsWall[round], cpuRatio[round],
                    wallRatio[round], stall[round]);
    std::printf("  %-30s %9s %9s   (median ms)\n", "", "CPU", "wall");
    std::printf("  %-30s %9.1f %9.1f\n", "FileList::SetFolder + paint", Median(listCpu),
                Median(listWall));
    std::printf("  %-30s %9.1f %9.1f\n", "ls", Median(lsCpu), Median(lsWall));
    std::printf("  file list / ls, CPU   min %5.2f  median %5.2f   goal <= 1: %s\n",
                *std::min_element(cpuRatio.begin(), cpuRatio.end()), Median(cpuRatio),
                Median(cpuRatio) <= 1 ? "met" : "NOT met");
    std::printf("  file list / ls, wall  min %5.2f  median %5.2f\n",
                *std::min_element(wallRatio.begin(), wallRatio.end()), Median(wallRatio));
    const double worstStall = *std::max_element(stall.begin(), stall.end());
    std::printf("  longest stall of the window thread (a %d ms timer probe): median %.1f ms, "
                "worst %.1f ms   goal <= 100 ms: %s\n",
                ProbeMs, Median(stall), worstStall, worstStall <= 100 ? "met" : "NOT met");
    return 0;
}
