// How much the main window adds to a gallery run: the same 2,000-picture gallery built from the
// create button (offscreen, the question answered No) and by the engine with an idle host.
// Then the stall probe: a 6,000-picture re-run with a 64 MiB style sheet through the window,
// and the longest gap between two passes of the event loop in each phase of it.
#include "IdleHost.h"
#include "gallery/GalleryRun.h"
#include "platform/ErrorReportingApplication.h"
#include "platform/MessageBoxes.h"
#include "windows/Process.h"
#include "windows/StartUp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <map>
#include <time.h>
#include <utility>
#include <string>

namespace {

constexpr int PictureCount = 2000;
constexpr int StallPictureCount = 6000;

double Seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

// A timer due every millisecond fires at each pass of the event loop; the time between two
// firings is how long the windows were frozen. Each gap is put down to the phase of the run
// the window shows when it ends. Beside the wall-clock gap, the CPU time the thread spent in
// it: on a busy machine the wall clock also counts the time others had the processor.
double ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class StallProbe : public QObject {
public:
    explicit StallProbe(const TProcessForm& progress) : progress_(progress) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { Pass(); });
    }
    void Start() {
        longest_.clear();
        passes_ = 0;
        sawProgress_ = false;
        timer_.start();
        since_.start();
        cpuSince_ = ThreadCpuMs();
    }
    void Stop() {
        Pass();
        timer_.stop();
    }
    // Per phase: the longest wall-clock gap, and the longest CPU time spent in one gap.
    const std::map<std::string, std::pair<double, double>>& Longest() const { return longest_; }
    int Passes() const { return passes_; }

private:
    void Pass() {
        const double gap = double(since_.nsecsElapsed()) / 1e6;
        since_.start();
        const double cpu = ThreadCpuMs();
        const double cpuGap = cpu - cpuSince_;
        cpuSince_ = cpu;
        ++passes_;
        std::string phase = "before the progress window (the checks)";
        if (progress_.isVisible())
            phase = progress_.ProgressBar->value() <= 0
                        ? "progress at 0 (sweep, style sheet, first page)"
                        : "pages";
        else if (sawProgress_)
            phase = "after the pages (the question)";
        sawProgress_ = sawProgress_ || progress_.isVisible();
        auto& [longestWall, longestCpu] = longest_[phase];
        longestWall = std::max(longestWall, gap);
        longestCpu = std::max(longestCpu, cpuGap);
    }

    const TProcessForm& progress_;
    QTimer timer_;
    QElapsedTimer since_;
    double cpuSince_ = 0;
    std::map<std::string, std::pair<double, double>> longest_;
    int passes_ = 0;
    bool sawProgress_ = false;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ErrorReportingApplication application(argc, argv);
    QApplication::setApplicationName("Tessellon");
    const QString startFolder = QDir::currentPath();

    QTemporaryDir folder;
    for (int i = 0; i < PictureCount; ++i)
        QFile(folder.filePath(QString("p%1.jpg").arg(i, 4, 10, QChar('0'))))
            .open(QIODevice::WriteOnly);
    QDir::setCurrent(folder.path());

    ProgramWindows windows;
    TForm1& form = windows.Form1;
    form.show();
    QApplication::processEvents();
    const TGallerySettings settings = form.GatherSettings();
    if (settings.Pictures.size() != PictureCount) {
        std::fprintf(stderr, "the window lists %zu pictures\n", settings.Pictures.size());
        return 1;
    }

    // Every timed run replaces the pages of the one before; the best of six counts.
    IdleHost host;
    BuildGallery(settings, host);
    MessageBoxHook::Enable(true);
    double window = 1e9;
    double engine = 1e9;
    const auto runWindow = [&] {
        MessageBoxHook::AnswerNext(false);
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(form.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
        window = std::min(window, Seconds(timer));
        return MessageBoxHook::TakeShown().size() == 1;
    };
    const auto runEngine = [&] {
        QElapsedTimer timer;
        timer.start();
        BuildGallery(settings, host);
        engine = std::min(engine, Seconds(timer));
    };
    // The order alternates, so neither side always follows the other's writes.
    for (int round = 0; round < 6; ++round) {
        if (round % 2)
            runEngine();
        if (!runWindow()) {
            std::fprintf(stderr, "the window's run did not end with its question\n");
            return 1;
        }
        if (round % 2 == 0)
            runEngine();
    }

    std::printf("%d pictures: main window %.3f s, engine alone %.3f s, ratio %.2f (goal <= 1.2)\n",
                PictureCount, window, engine, window / engine);

    // The stall probe: 6,000 pictures with JPEG bytes, their pages there from a run before, on a
    // tmpfs where there is one, so that no disk's write-back stalls a write.
    const QString probeRoot = qEnvironmentVariable(
        "TESSELLON_BENCH_DIR", QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath());
    QTemporaryDir large(probeRoot + "/tessellon-stall-XXXXXX");
    const QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
    for (int i = 0; i < StallPictureCount; ++i) {
        QFile picture(large.filePath(QString("IMG_%1.jpg").arg(i, 5, 10, QChar('0'))));
        if (!picture.open(QIODevice::WriteOnly) || picture.write(jpeg + QByteArray(4096, 'j')) < 0)
            return 1;
    }
    QTemporaryDir sheetFolder;
    {
        QFile sheet(sheetFolder.filePath("style.css"));
        if (!sheet.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray line = "p.gallery > a:hover { color: gold; background: black; }\n";
        QByteArray block;
        while (block.size() < (1 << 20))
            block += line;
        for (int i = 0; i < 64; ++i)
            sheet.write(block);
    }
    QDir::setCurrent(large.path());
    ProgramWindows largeWindows;
    TForm1& largeForm = largeWindows.Form1;
    largeForm.show();
    QApplication::processEvents();
    largeForm.findChild<QLineEdit*>("csspath")->setText(sheetFolder.filePath("style.css"));
    const TGallerySettings largeSettings = largeForm.GatherSettings();
    if (largeSettings.Pictures.size() != StallPictureCount) {
        std::fprintf(stderr, "the window lists %zu pictures\n", largeSettings.Pictures.size());
        return 1;
    }
    BuildGallery(largeSettings, host); // the pages a re-run finds
    StallProbe probe(largeWindows.ProcessForm);
    std::map<std::string, std::pair<double, double>> worst;
    int passes = 0;
    for (int round = 0; round < 3; ++round) {
        MessageBoxHook::AnswerNext(false);
        probe.Start();
        QTest::mouseClick(largeForm.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
        probe.Stop();
        if (MessageBoxHook::TakeShown().size() != 1) {
            std::fprintf(stderr, "the window's run did not end with its question\n");
            return 1;
        }
        for (const auto& [phase, gaps] : probe.Longest()) {
            worst[phase].first = std::max(worst[phase].first, gaps.first);
            worst[phase].second = std::max(worst[phase].second, gaps.second);
        }
        passes = std::max(passes, probe.Passes());
    }
    QDir::setCurrent(startFolder);
    std::printf("%d-picture re-run with a 64 MiB style sheet through the window, 3 runs, "
                "up to %d event-loop passes a run;\nlongest gap between passes, wall clock and "
                "the CPU time spent in one gap:\n",
                StallPictureCount, passes);
    double longest = 0;
    double longestCpu = 0;
    for (const auto& [phase, gaps] : worst) {
        std::printf("  %-48s %7.1f ms  CPU %6.1f ms\n", phase.c_str(), gaps.first, gaps.second);
        longest = std::max(longest, gaps.first);
        longestCpu = std::max(longestCpu, gaps.second);
    }
    std::printf("  %-48s %7.1f ms  CPU %6.1f ms   goal <= 16 ms: %s\n", "longest", longest,
                longestCpu, longest <= 16 ? "met" : "NOT met (wall clock)");
    return 0;
}
