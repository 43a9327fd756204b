// A run through the window while the volume of the pictures or of the style sheet stops
// answering (a share gone, a card's FUSE daemon hung): the window stays served and can be
// closed, and the run ends once the volume answers again or the user has left.
#include "../TestFsMount.h"
#include "../TestSupport.h"
#include "platform/DesktopOpen.h"
#include "platform/MessageBoxes.h"
#include "windows/GalleryRunThread.h"
#include "windows/Process.h"
#include "windows/StartUp.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Answers for the volume once the test has waited long enough for the window: a window that
// is not served would otherwise hold the test until ctest kills it, with nothing said.
class Rescue {
public:
    explicit Rescue(TestFsMount& share)
        : thread_([this, &share] {
              std::unique_lock lock(mutex_);
              if (!cancelled_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
                  rescued_ = true;
                  share.Answer();
              }
          }) {}
    ~Rescue() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        cancelled_.notify_one();
        thread_.join();
    }
    bool Rescued() const { return rescued_; }

private:
    std::mutex mutex_;
    std::condition_variable cancelled_;
    bool done_ = false;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

// Boxes recorded, the desktop's opener captured and the current folder given back, on every way
// out of a test.
class WindowRunHooks {
public:
    WindowRunHooks() : start_(QDir::currentPath()) {
        MessageBoxHook::Enable(true);
        DesktopOpenHook::Capture(true);
    }
    ~WindowRunHooks() {
        QDir::setCurrent(start_);
        MessageBoxHook::Enable(false);
        DesktopOpenHook::Capture(false);
    }
    WindowRunHooks(const WindowRunHooks&) = delete;
    WindowRunHooks& operator=(const WindowRunHooks&) = delete;
    const QString& Start() const { return start_; }

private:
    QString start_;
};

// Enough pictures that a run is still writing when a volume stops under it.
constexpr int PictureCount = 400;

void WritePictures(const QString& folder) {
    for (int i = 0; i < PictureCount; ++i)
        WriteAll(folder + QString("/p%1.jpg").arg(i, 4, 10, QChar('0')), "\xFF\xD8\xFF");
}

} // namespace

class TestStalledVolume : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName("Tessellon"); }

    void volumeStopsAnsweringDuringARun_data() {
        QTest::addColumn<bool>("sheetOnShare"); // else the pictures and pages are there
        QTest::addColumn<bool>("userLeaves");   // else the volume answers again
        QTest::newRow("picture folder, the user leaves") << false << true;
        QTest::newRow("picture folder, the volume answers again") << false << false;
        QTest::newRow("style sheet, the user leaves") << true << true;
        QTest::newRow("style sheet, the volume answers again") << true << false;
    }
    void volumeStopsAnsweringDuringARun() {
        QFETCH(bool, sheetOnShare);
        QFETCH(bool, userLeaves);
        QTemporaryDir local;
        TestFsMount share({});
        if (!share.Why().isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
        const WindowRunHooks hooks;
        constexpr int count = PictureCount;
        const QString pictures = sheetOnShare ? local.path() : share.Backing();
        const QString picturesSeen = sheetOnShare ? local.path() : share.Path();
        WritePictures(pictures);
        WriteAll((sheetOnShare ? share.Backing() : local.path()) + "/site.css",
                 "body { color: black }\n");
        const QString sheet = (sheetOnShare ? share.Path() : local.path()) + "/site.css";

        QDir::setCurrent(picturesSeen);
        auto windows = std::make_unique<ProgramWindows>();
        // On every way out, a failed check included, the volume answers before the windows go:
        // they wait for a run left behind.
        const auto answerFirst = qScopeGuard([&] { share.Answer(); });
        windows->Form1.show();
        QVERIFY(QTest::qWaitForWindowActive(&windows->Form1));
        windows->Form1.findChild<QLineEdit*>("csspath")->setText(sheet);
        MessageBoxHook::AnswerNext(false);

        // Ticks of the window thread's event loop after the volume stopped: each is a moment
        // the window was served. The bar stays where it stood while the run waits on the volume.
        Rescue rescue(share);
        int ticksWhileStopped = -1;
        int barWhenStopped = -1;
        bool barStood = true;
        QTimer tick;
        tick.setInterval(10);
        QProgressBar* bar = windows->ProcessForm.ProgressBar;
        connect(&tick, &QTimer::timeout, this, [&] {
            if (ticksWhileStopped < 0) {
                if (!sheetOnShare && (!windows->ProcessForm.isVisible() || bar->value() < 2))
                    return;
                share.StopAnswering();
                ticksWhileStopped = 0;
                return;
            }
            if (++ticksWhileStopped == 5)
                barWhenStopped = bar->value();
            if (ticksWhileStopped > 5 && ticksWhileStopped <= 40 && bar->value() != barWhenStopped)
                barStood = false;
            if (ticksWhileStopped == 40) {
                if (userLeaves)
                    windows->Form1.close();
                else
                    share.Answer();
            }
        });
        if (sheetOnShare) {
            share.StopAnswering();
            ticksWhileStopped = 0;
        }
        tick.start();
        QTest::mouseClick(windows->Form1.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
        tick.stop();

        QVERIFY2(!rescue.Rescued(), "the window was not served while the volume did not answer");
        QVERIFY(ticksWhileStopped >= 40);
        QVERIFY2(barStood, "the run went on although its volume did not answer");
        QVERIFY(!windows->ProcessForm.isVisible());
        const auto shown = MessageBoxHook::TakeShown();
        if (userLeaves) {
            // The window closed with the run still waiting on the volume; nothing was asked.
            QVERIFY(!windows->Form1.isVisible());
            QVERIFY(GalleryRunThread::AnyLeftBehind());
            QVERIFY(shown.isEmpty());
            share.Answer();
        } else {
            QVERIFY(windows->Form1.isVisible());
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].caption, QString("Файлы успешно обработаны!"));
        }
        // Taking the windows down waits for a run left behind: it stops at its next pump, in
        // the folder it was writing in.
        windows.reset();
        QDir::setCurrent(hooks.Start());
        QVERIFY(!GalleryRunThread::AnyLeftBehind());

        const QDir written(pictures);
        const QStringList pages = written.entryList({"*.html"}, QDir::Files);
        if (userLeaves)
            QVERIFY(pages.size() < count);
        else
            QCOMPARE(pages.size(), count);
        for (const QString& page : pages)
            QVERIFY2(ReadAll(written.filePath(page)).endsWith("</HTML>\r\n"), qPrintable(page));
        QCOMPARE(written.entryList({".tessellon-*"}, QDir::Files | QDir::Hidden), QStringList{});
    }

    // The window closed during one run (which stops at once) and the next started at once on a
    // volume that stops answering for a while: the wait that leaves a run behind belongs to the
    // first run, and the second goes to its question once the volume answers.
    void nextRunIsNotLeftBehindForTheLast() {
        TestFsMount share({});
        if (!share.Why().isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
        const WindowRunHooks hooks;
        constexpr int count = PictureCount;
        WritePictures(share.Backing());
        QDir::setCurrent(share.Path());
        auto windows = std::make_unique<ProgramWindows>();
        // On every way out, a failed check included, the volume answers before the windows go:
        // they wait for a run left behind.
        const auto answerFirst = qScopeGuard([&] { share.Answer(); });
        windows->Form1.show();
        QVERIFY(QTest::qWaitForWindowActive(&windows->Form1));
        auto* create = windows->Form1.findChild<QToolButton*>("SpeedButton1");
        QProgressBar* bar = windows->ProcessForm.ProgressBar;

        QTimer closeMidRun;
        closeMidRun.setInterval(0);
        connect(&closeMidRun, &QTimer::timeout, this, [&] {
            if (windows->ProcessForm.isVisible() && bar->value() >= 2) {
                closeMidRun.stop();
                windows->Form1.close();
            }
        });
        closeMidRun.start();
        QTest::mouseClick(create, Qt::LeftButton);
        QVERIFY(!windows->Form1.isVisible());
        QVERIFY(!GalleryRunThread::AnyLeftBehind());

        // At once the next run, held by the volume past the first run's wait.
        windows->Form1.show();
        MessageBoxHook::AnswerNext(false);
        Rescue rescue(share);
        int ticks = -1;
        QTimer hold;
        hold.setInterval(10);
        connect(&hold, &QTimer::timeout, this, [&] {
            if (ticks < 0) {
                share.StopAnswering();
                ticks = 0;
            } else if (++ticks == 60) {
                share.Answer();
            }
        });
        hold.start();
        QTest::mouseClick(create, Qt::LeftButton);
        hold.stop();

        QVERIFY(!rescue.Rescued());
        QVERIFY(ticks >= 60);
        QVERIFY(!GalleryRunThread::AnyLeftBehind());
        const auto shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, QString("Файлы успешно обработаны!"));
        windows.reset();
        QDir::setCurrent(hooks.Start());
        QCOMPARE(QDir(share.Backing()).entryList({"*.html"}, QDir::Files).size(), count);
    }
};

QTEST_MAIN(TestStalledVolume)
#include "tst_stalledvolume.moc"
