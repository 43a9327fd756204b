// How much the main window adds to a gallery run: the same 2,000-picture gallery built from the
// create button (offscreen, the question answered No) and by the engine with an idle host.
// Then the stall probe: galleries built through the window, fresh (no pages yet), re-run (every
// page there) and left mid-run (the leave button pressed after some pages), rounds interleaved,
// with the longest gap between two passes of the event loop, its 99th percentile, the run's
// wall and CPU time and, when left, how long the leaving took.
//
// The probe's folder and its size come from the environment, so one build measures any volume:
//   TESSELLON_BENCH_DIR       where the probe's picture folder is made (default /dev/shm); when
//                             set, the window-against-engine comparison is left out
//   TESSELLON_BENCH_VOLUME    the name the table gives that place (default: the folder)
//   TESSELLON_BENCH_PICTURES  pictures in the probe's folder (default 6000)
//   TESSELLON_BENCH_SHEET_MIB the style sheet's size (default 64; 0: no style sheet)
//   TESSELLON_BENCH_ROUNDS    rounds of fresh, re-run and leave (default 3)
//   TESSELLON_BENCH_LEAVE_AT  the page at which the leave button is pressed (default half)
//   TESSELLON_BENCH_HEADER=0  prints the table's rows without its header
//   TESSELLON_BENCH_GAPS_OVER every gap longer than this many ms is told on the error output,
//                             with the window thread's CPU time in it and where it ended
#include "IdleHost.h"
#include "gallery/run/GalleryRun.h"
#include "platform/ErrorReportingApplication.h"
#include "platform/MessageBoxes.h"
#include "windows/Process.h"
#include "windows/StartUp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int PictureCount = 2000;

double Seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

int Setting(const char* name, int fallback, int least = 1) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= least ? value : fallback;
}

// The whole process's CPU time, every thread's: work moved off the window thread still counts.
double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The clock perf's -k CLOCK_MONOTONIC stamps its samples with, for finding a told gap there.
double MonotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// What one run through the window gave.
struct RunFigures {
    double longestMs = 0;
    double p99Ms = 0;
    double wallS = 0;
    double cpuS = 0;
    std::optional<double> leaveMs; // when the run was left: from the press to the window gone
    std::string longestIn;         // the part of the run the longest gap ended in
    double longestCpuMs = 0;       // the window thread's CPU time within the longest gap
};

// A timer due every millisecond fires at each pass of the event loop; the time between two
// firings is how long the windows were frozen. Each gap is put down to the part of the run the
// windows show when it ends. Beside the longest gap, the CPU time the window thread spent in it:
// far less than the gap is a wait (a sync, a slow volume) or another process on the core. When
// asked, the probe presses the leave button (Ctrl+Q's) at the first pass that sees the progress bar
// at a chosen page, as a user would mid-run.
class StallProbe : public QObject {
public:
    StallProbe(TProcessForm& progress, QToolButton& leave) : progress_(progress), leave_(leave) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { Pass(); });
    }
    // label names the run in the told gaps.
    void Start(std::optional<int> leaveAtPage, std::string label) {
        label_ = std::move(label);
        // The bar keeps the last run's position until the next run sets its first.
        progress_.ProgressBar->reset();
        gaps_.clear();
        longest_ = 0;
        longestIn_.clear();
        longestCpu_ = 0;
        sawProgress_ = false;
        leaveAtPage_ = leaveAtPage;
        left_ = false;
        timer_.start();
        since_.start();
        cpuSince_ = ThreadCpuMs();
    }
    void Stop() {
        Pass();
        timer_.stop();
    }
    bool Left() const { return left_; }
    // Started at the press of the leave button.
    const QElapsedTimer& SinceLeaving() const { return sinceLeaving_; }
    void Fill(RunFigures& figures) const {
        std::vector<double> sorted = gaps_;
        std::sort(sorted.begin(), sorted.end());
        figures.longestMs = longest_;
        figures.longestIn = longestIn_;
        figures.longestCpuMs = longestCpu_;
        if (!sorted.empty())
            figures.p99Ms = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    }

private:
    void Pass() {
        const double gap = double(since_.nsecsElapsed()) / 1e6;
        since_.start();
        const double cpu = ThreadCpuMs();
        const double cpuGap = cpu - cpuSince_;
        cpuSince_ = cpu;
        const char* part = "checks";
        if (progress_.isVisible())
            part = progress_.ProgressBar->value() <= 0 ? "sheet, page 1" : "pages";
        else if (sawProgress_)
            part = "end";
        sawProgress_ = sawProgress_ || progress_.isVisible();
        gaps_.push_back(gap);
        if (tellOverMs_ > 0 && gap > tellOverMs_)
            std::fprintf(stderr, "gap %7.1f ms  CPU %6.1f ms  %-14s %s, ended at %.6f s\n", gap,
                         cpuGap, part, label_.c_str(), MonotonicSeconds());
        if (gap > longest_) {
            longest_ = gap;
            longestIn_ = part;
            longestCpu_ = cpuGap;
        }
        if (leaveAtPage_ && !left_ && progress_.isVisible() &&
            progress_.ProgressBar->value() >= *leaveAtPage_) {
            left_ = true;
            sinceLeaving_.start();
            leave_.click();
        }
    }

    TProcessForm& progress_;
    QToolButton& leave_;
    QTimer timer_;
    QElapsedTimer since_;
    QElapsedTimer sinceLeaving_;
    std::vector<double> gaps_;
    double longest_ = 0;
    std::string longestIn_;
    double cpuSince_ = 0;
    double longestCpu_ = 0;
    bool sawProgress_ = false;
    std::optional<int> leaveAtPage_;
    bool left_ = false;
    std::string label_;
    const int tellOverMs_ = qEnvironmentVariableIntValue("TESSELLON_BENCH_GAPS_OVER");
};

// Serves events until done() or the time is up. Unlike QTest::qWaitFor it never sleeps, which
// would show as gaps of its own; the probe's timer keeps events coming.
template <typename Done> bool WaitServing(Done done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Min and median of one figure over the rounds.
std::pair<double, double> MinMedian(std::vector<double> values) {
    if (values.empty())
        return {0, 0};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median};
}

// Everything in the folder but the pictures, so the next run finds no pages.
void RemovePages(const QString& folder) {
    QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.fileName().startsWith("IMG_") && entry.fileName().endsWith(".jpg"))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            dir.remove(entry.fileName());
    }
}

// The probe's own writes (pictures, removed pages) go to the disk before a run is timed, so a
// run's syncs carry only its own pages.
void SyncVolume(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void WindowAgainstEngine() {
    QTemporaryDir folder;
    for (int i = 0; i < PictureCount; ++i)
        QFile(folder.filePath(QString("p%1.jpg").arg(i, 4, 10, QChar('0'))))
            .open(QIODevice::WriteOnly);
    const QString startFolder = QDir::currentPath();
    QDir::setCurrent(folder.path());

    ProgramWindows windows;
    TForm1& form = windows.Form1;
    form.show();
    // The list may read the folder off the window thread.
    if (!QTest::qWaitFor([&] { return form.GatherSettings().Pictures.size() == PictureCount; },
                         60000)) {
        std::fprintf(stderr, "the window lists %zu pictures\n",
                     form.GatherSettings().Pictures.size());
        std::exit(1);
    }
    const TGallerySettings settings = form.GatherSettings();

    // Every timed run replaces the pages of the one before; the best of six counts.
    IdleHost host;
    BuildGallery(settings, host);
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
            std::exit(1);
        }
        if (round % 2 == 0)
            runEngine();
    }
    QDir::setCurrent(startFolder);
    std::printf("%d pictures: main window %.3f s, engine alone %.3f s, ratio %.2f (goal <= 1.2)\n",
                PictureCount, window, engine, window / engine);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ErrorReportingApplication application(argc, argv);
    QApplication::setApplicationName("Tessellon");
    // The leave button closes the main window; the probe shows it again for the next run.
    QApplication::setQuitOnLastWindowClosed(false);
    MessageBoxHook::Enable(true);
    const QString startFolder = QDir::currentPath();

    const bool onVolume = qEnvironmentVariableIsSet("TESSELLON_BENCH_DIR");
    if (!onVolume)
        WindowAgainstEngine();

    const int pictures = Setting("TESSELLON_BENCH_PICTURES", 6000);
    const int sheetMiB = Setting("TESSELLON_BENCH_SHEET_MIB", 64, 0);
    const int rounds = Setting("TESSELLON_BENCH_ROUNDS", 3);
    const int leaveAt = std::min(pictures - 1, Setting("TESSELLON_BENCH_LEAVE_AT", pictures / 2));
    // On a tmpfs where there is one and nothing else is said, so that no disk's write-back stalls
    // a write.
    const QString probeRoot = qEnvironmentVariable(
        "TESSELLON_BENCH_DIR", QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath());
    const QString volume = qEnvironmentVariable("TESSELLON_BENCH_VOLUME", probeRoot);

    QTemporaryDir large(probeRoot + "/tessellon-stall-XXXXXX");
    if (!large.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(probeRoot));
        return 1;
    }
    const QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
    for (int i = 0; i < pictures; ++i) {
        QFile picture(large.filePath(QString("IMG_%1.jpg").arg(i, 5, 10, QChar('0'))));
        if (!picture.open(QIODevice::WriteOnly) ||
            picture.write(jpeg + QByteArray(4096, 'j')) < 0) {
            std::fprintf(stderr, "cannot write the pictures in %s\n", qPrintable(large.path()));
            return 1;
        }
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
        for (int i = 0; i < sheetMiB; ++i)
            sheet.write(block);
    }

    QDir::setCurrent(large.path());
    ProgramWindows windows;
    TForm1& form = windows.Form1;
    form.show();
    if (!QTest::qWaitFor([&] { return int(form.GatherSettings().Pictures.size()) == pictures; },
                         120000)) {
        std::fprintf(stderr, "the window lists %zu pictures\n",
                     form.GatherSettings().Pictures.size());
        return 1;
    }
    if (sheetMiB > 0)
        form.findChild<QLineEdit*>("csspath")->setText(sheetFolder.filePath("style.css"));
    auto* create = form.findChild<QToolButton*>("SpeedButton1");
    auto* leave = form.findChild<QToolButton*>("SpeedButton2");
    StallProbe probe(windows.ProcessForm, *leave);

    enum Phase { Fresh, Rerun, Leave, PhaseCount };
    const char* const phaseNames[PhaseCount] = {"fresh", "re-run", "leave"};
    std::vector<RunFigures> figures[PhaseCount];
    std::vector<std::string> notes;
    int round = 0;
    const auto run = [&](Phase phase) {
        if (phase == Fresh)
            RemovePages(large.path());
        SyncVolume(large.path());
        if (!form.isVisible()) {
            form.show();
            QApplication::processEvents();
        }
        // A left run asks nothing; its answer is queued all the same in case it ends first.
        MessageBoxHook::AnswerNext(false);
        RunFigures result;
        QElapsedTimer wall;
        const double cpu = ProcessCpuSeconds();
        wall.start();
        probe.Start(phase == Leave ? std::optional<int>(leaveAt) : std::nullopt,
                    std::string(phaseNames[phase]) + ", round " + std::to_string(round + 1));
        QTest::mouseClick(create, Qt::LeftButton);
        // The run may end during the click or after it: the create button comes back, and when
        // left, the window goes, once the run has unwound.
        const bool ended = WaitServing([&] { return create->isEnabled(); }, 1800000);
        if (phase == Leave && probe.Left() &&
            WaitServing([&] { return !form.isVisible(); }, 600000))
            result.leaveMs = double(probe.SinceLeaving().nsecsElapsed()) / 1e6;
        probe.Stop();
        result.wallS = Seconds(wall);
        result.cpuS = ProcessCpuSeconds() - cpu;
        probe.Fill(result);
        const auto shown = MessageBoxHook::TakeShown();
        MessageBoxHook::Enable(true); // forgets an answer a left run did not take
        if (!ended)
            notes.push_back(std::string(phaseNames[phase]) + ": the run did not end in 30 min");
        if (phase != Leave && (shown.size() != 1 || shown.front().kind != "question"))
            notes.push_back(
                std::string(phaseNames[phase]) + ": the run did not end with its question" +
                (shown.isEmpty() ? std::string() : ": " + shown.front().text.toStdString()));
        if (phase == Leave && !probe.Left())
            notes.push_back("leave: the run ended before page " + std::to_string(leaveAt));
        else if (phase == Leave && !result.leaveMs)
            notes.push_back("leave: the window stayed open");
        if (phase == Leave && probe.Left() && !shown.isEmpty())
            notes.push_back("leave: a box was shown: " + shown.front().text.toStdString());
        figures[phase].push_back(result);
    };
    // One round is each phase once, so every phase meets the machine's moods alike.
    for (round = 0; round < rounds; ++round)
        for (Phase phase : {Fresh, Rerun, Leave})
            run(phase);
    QDir::setCurrent(startFolder);

    if (qEnvironmentVariable("TESSELLON_BENCH_HEADER") != "0") {
        std::printf(
            "Stall probe: the window's longest gap between two served events (goal <= 16 ms)"
            ",\nits 99th percentile, the run's wall and CPU time (every thread), and for a "
            "run left\nmid-way the time from the leave button to the window gone (goal <= "
            "500 ms).\nmin / median over %d rounds; the worst gap of all rounds, the window "
            "thread's CPU time\nwithin it, and the part of the run it ended in.\n",
            rounds);
        std::printf("%-12s %6s %6s %-7s %17s %15s %15s %15s %17s  %s\n", "volume", "pics", "sheet",
                    "phase", "longest gap ms", "p99 gap ms", "wall s", "CPU s", "leave ms",
                    "worst gap ms, CPU ms, where");
    }
    for (int phase = 0; phase < PhaseCount; ++phase) {
        std::vector<double> longest, p99, wall, cpu, left;
        const RunFigures* worst = nullptr;
        for (const RunFigures& f : figures[phase]) {
            longest.push_back(f.longestMs);
            p99.push_back(f.p99Ms);
            wall.push_back(f.wallS);
            cpu.push_back(f.cpuS);
            if (f.leaveMs)
                left.push_back(*f.leaveMs);
            if (!worst || f.longestMs > worst->longestMs)
                worst = &f;
        }
        const auto [longestMin, longestMed] = MinMedian(longest);
        const auto [p99Min, p99Med] = MinMedian(p99);
        const auto [wallMin, wallMed] = MinMedian(wall);
        const auto [cpuMin, cpuMed] = MinMedian(cpu);
        char leaveText[32] = "-";
        if (!left.empty()) {
            const auto [leftMin, leftMed] = MinMedian(left);
            std::snprintf(leaveText, sizeof leaveText, "%7.0f / %7.0f", leftMin, leftMed);
        }
        std::printf("%-12s %6d %4dMi %-7s %7.1f / %7.1f %6.1f / %6.1f %6.2f / %6.2f %6.2f / %6.2f "
                    "%17s  %7.1f %6.1f  %s\n",
                    qPrintable(volume), pictures, sheetMiB, phaseNames[phase], longestMin,
                    longestMed, p99Min, p99Med, wallMin, wallMed, cpuMin, cpuMed, leaveText,
                    worst ? worst->longestMs : 0, worst ? worst->longestCpuMs : 0,
                    worst ? worst->longestIn.c_str() : "");
    }
    for (const std::string& note : notes)
        std::printf("  note (%s): %s\n", qPrintable(volume), note.c_str());
    std::fflush(stdout);
    return 0;
}
