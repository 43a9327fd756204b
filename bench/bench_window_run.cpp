// How much the main window adds to a gallery run: the same 2,000-picture gallery built from the
// create button (offscreen, the question answered No) and by the engine with an idle host.
#include "IdleHost.h"
#include "gallery/GalleryRun.h"
#include "platform/ErrorReportingApplication.h"
#include "platform/MessageBoxes.h"
#include "windows/StartUp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int PictureCount = 2000;

double Seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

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

    QDir::setCurrent(startFolder);
    std::printf("%d pictures: main window %.3f s, engine alone %.3f s, ratio %.2f (goal <= 1.2)\n",
                PictureCount, window, engine, window / engine);
    return 0;
}
