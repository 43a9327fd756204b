// Start-up to the first painted main window, against minimal Qt Widgets windows of the same
// size: each is started as a fresh process many times, and the medians and ratios printed.
// The platform is the caller's (QT_QPA_PLATFORM, DISPLAY); without a display, offscreen.
// Run as root, the program is then started again beside a FUSE mount under /tmp that answers
// nothing until 20 s after it was mounted, as a share whose server is slow to wake.
#include "../tests/TestFsMount.h"
#include "platform/ErrorReportingApplication.h"
#include "windows/StartUp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 25;
constexpr int WarmUpRounds = 3;

qint64 Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Prints the moment the window is first painted, then ends the child.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            std::printf("%lld\n", static_cast<long long>(Now()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

// The program's own start-up, as main() does it.
int StartProgram(int argc, char** argv) {
    ErrorReportingApplication application(argc, argv);
    PrepareApplication(application);
    ProgramWindows windows;
    new FirstPaint(&windows.Form1);
    windows.Form1.show();
    return QApplication::exec();
}

// The bare window never draws a character; the labelled one also pays for the fonts, as every
// window with a text does.
int StartMinimal(int argc, char** argv, bool labelled) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(534, 385);
    if (labelled)
        new QLabel("Tessellon", &window);
    new FirstPaint(&window);
    window.show();
    return QApplication::exec();
}

// Milliseconds from starting the child to its first paint; negative when it failed.
double TimeChild(const QString& self, const QString& mode, const QString& folder) {
    QProcess child;
    child.setWorkingDirectory(folder);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = Now();
    child.start(self, {mode});
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const qint64 painted = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? double(painted - started) / 1e6 : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Start-up beside a mount that answers only 20 s after it came.
int LateMount(const QString& self, const QString& folder, double withoutMs) {
    constexpr int LateRounds = 5;
    TestFsMount late({.answerAfter = 20});
    if (!late.Why().isEmpty()) {
        std::printf("with a mount that answers after 20 s: not measured (%s)\n",
                    qPrintable(late.Why()));
        return 0;
    }
    QElapsedTimer sinceMount;
    sinceMount.start();
    std::vector<double> times;
    for (int round = 0; round < LateRounds; ++round) {
        const double ms = TimeChild(self, "--program", folder);
        if (ms < 0) {
            std::fprintf(stderr, "--program failed to start or to paint beside the late mount\n");
            return 1;
        }
        times.push_back(ms);
    }
    std::printf("with a mount that answers after 20 s (%s), %d rounds: median %.1f ms (max %.1f), "
                "without it %.1f ms; the mount was still silent at the end: %s\n",
                qPrintable(late.Path()), LateRounds, Median(times),
                *std::max_element(times.begin(), times.end()), withoutMs,
                sinceMount.elapsed() < 20000 ? "yes" : "NO");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2 && std::string_view(argv[1]) == "--program")
        return StartProgram(argc, argv);
    if (argc == 2 && std::string_view(argv[1]) == "--bare")
        return StartMinimal(argc, argv, false);
    if (argc == 2 && std::string_view(argv[1]) == "--labelled")
        return StartMinimal(argc, argv, true);

    QCoreApplication application(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    // The program lists its start folder: give it one with pictures, as a user would.
    QTemporaryDir folder;
    for (int i = 0; i < 50; ++i)
        QFile(folder.filePath(QString("p%1.jpg").arg(i, 2, 10, QChar('0'))))
            .open(QIODevice::WriteOnly);

    const QStringList modes = {"--program", "--bare", "--labelled"};
    std::vector<std::vector<double>> times(modes.size());
    for (int round = 0; round < WarmUpRounds + Rounds; ++round) {
        for (qsizetype mode = 0; mode < modes.size(); ++mode) {
            const double ms = TimeChild(self, modes[mode], folder.path());
            if (ms < 0) {
                std::fprintf(stderr, "%s failed to start or to paint\n", qPrintable(modes[mode]));
                return 1;
            }
            if (round >= WarmUpRounds)
                times[mode].push_back(ms);
        }
    }
    std::printf("platform: %s, %d rounds after %d warm-up rounds\n",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default"
                                                     : qgetenv("QT_QPA_PLATFORM").constData(),
                Rounds, WarmUpRounds);
    std::printf("start-up to the first painted window, median (min), and tessellon's ratio:\n");
    const char* names[] = {"tessellon", "bare Qt window", "Qt window with a label"};
    for (qsizetype mode = 0; mode < modes.size(); ++mode) {
        const double median = Median(times[mode]);
        std::printf("  %-24s %7.1f ms (%6.1f)", names[mode], median,
                    *std::min_element(times[mode].begin(), times[mode].end()));
        if (mode > 0) {
            // Paired: the starts of one round follow each other, so each round gives a ratio.
            std::vector<double> ratios;
            for (std::size_t round = 0; round < times[0].size(); ++round)
                ratios.push_back(times[0][round] / times[mode][round]);
            std::printf("   ratio per round: median %.2f, min %.2f", Median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()));
            if (mode == 1)
                std::printf("   goal <= 1.3: %s", Median(ratios) <= 1.3 ? "met" : "NOT met");
        }
        std::printf("\n");
    }
    return LateMount(self, folder.path(), Median(times[0]));
}
