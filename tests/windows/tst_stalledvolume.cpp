// A run through the window while the volume of the pictures or of the style sheet stops
// answering (a share gone, a card's FUSE daemon hung): the window stays served and can be
// closed, and the run ends once the volume answers again or the user has left. Taking a gallery
// back there is served the same way.
#include "../TestFsMount.h"
#include "../TestSupport.h"
#include "../gallery/RemovalFolder.h"
#include "gallery/base/Errors.h"
#include "gallery/base/GallerySettings.h"
#include "gallery/base/RunHost.h"
#include "platform/DesktopOpen.h"
#include "platform/FileList.h"
#include "platform/MessageBoxes.h"
#include "windows/GalleryRunThread.h"
#include "windows/Process.h"
#include "windows/StartUp.h"
#include "windows/TerminateSignal.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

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

// What /proc says of one of this process's threads: its state letter and how often it gave up
// the processor to wait.
struct ThreadLook {
    char state = '?';
    long long waits = -1;
};
ThreadLook LookAtThread(const QString& tid) {
    ThreadLook look;
    for (const QByteArray& line : ReadAll("/proc/self/task/" + tid + "/status").split('\n')) {
        if (line.startsWith("State:"))
            look.state = line.mid(6).trimmed().append('?').at(0);
        else if (line.startsWith("voluntary_ctxt_switches:"))
            look.waits = line.mid(24).trimmed().toLongLong();
    }
    return look;
}

QStringList Threads() {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The windows' side of a run, recording each call done on the window thread.
class RecordingWindows : public TRunWindows {
public:
    void ShowNotice(const std::string& text) override { Record("notice " + text); }
    void ShowProgress(int, int) override { Record("progress shown"); }
    void SetProgress(int) override {}
    void HideProgress() override { Record("progress hidden"); }
    bool AskYesNo(const std::string& text, const std::string&, TYesDoes) override {
        Record("question " + text);
        return false;
    }
    void OpenDocument(const std::string& name) override { Record("open " + name); }

    QStringList calls;
    std::function<void()> onCall; // run on the window thread, while the run waits for the call

private:
    void Record(const std::string& call) {
        calls << QString::fromStdString(call);
        if (onCall)
            onCall();
    }
};

// Counts the calls carried over to the window thread as they are delivered.
class CallCounter : public QObject {
public:
    int delivered = 0;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++delivered;
        return QObject::event(event);
    }
};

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

    // Taking the gallery back while the volume stops answering, in the look before the question
    // or in the removal after "Да": the window is served meanwhile and the user leaves by Ctrl+Q
    // or SIGTERM (a session that logs out); the step is left behind and ends once the volume
    // answers, having removed nothing or only the program's pages.
    void removalWhileTheVolumeStopsAnswering_data() {
        QTest::addColumn<bool>("inRemoval"); // else in the look
        QTest::addColumn<bool>("bySignal");  // else Ctrl+Q
        QTest::newRow("the look, Ctrl+Q") << false << false;
        QTest::newRow("the look, SIGTERM") << false << true;
        QTest::newRow("the removal, Ctrl+Q") << true << false;
        QTest::newRow("the removal, SIGTERM") << true << true;
    }
    void removalWhileTheVolumeStopsAnswering() {
        QFETCH(bool, inRemoval);
        QFETCH(bool, bySignal);
        TestFsMount share({});
        if (!share.Why().isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
        const WindowRunHooks hooks;
        MessageBoxHook::Enable(false); // the question is answered on screen, as the volume stops
        removal::PlantRuns(share.Backing());
        const QStringList before = Files(share.Backing());
        auto windows = std::make_unique<ProgramWindows>(QFile::encodeName(share.Path()));
        const auto answerFirst = qScopeGuard([&] { share.Answer(); });
        windows->Form1.show();
        QVERIFY(QTest::qWaitForWindowActive(&windows->Form1));
        CloseOnTerminateSignal(windows->Form1);
        if (!inRemoval)
            share.StopAnswering();

        Rescue rescue(share);
        int ticksWhileStopped = inRemoval ? -1 : 0;
        QStringList boxes;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                if (box->text().startsWith("Удалить") && inRemoval) {
                    share.StopAnswering();
                    ticksWhileStopped = 0;
                    box->button(QMessageBox::Yes)->click();
                } else {
                    box->done(QMessageBox::No);
                }
                return;
            }
            if (ticksWhileStopped < 0)
                return;
            // The window manager gives the focus back to the window once a box has gone.
            if (++ticksWhileStopped == 30)
                windows->Form1.activateWindow();
            if (ticksWhileStopped != 40)
                return;
            if (bySignal)
                ::kill(::getpid(), SIGTERM);
            else
                QTest::keyClick(windows->Form1.fbox, Qt::Key_Q, Qt::ControlModifier);
        });
        tick.start();
        windows->Form1.fbox->actions().constFirst()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!windows->Form1.isVisible(), 5000);
        tick.stop();

        QVERIFY2(!rescue.Rescued(), "the window was not served while the volume did not answer");
        QVERIFY(ticksWhileStopped >= 40);
        QCOMPARE(boxes.size(), inRemoval ? 1 : 0);
        QVERIFY(GalleryRunThread::AnyLeftBehind());
        share.Answer();
        windows.reset();
        QVERIFY(!GalleryRunThread::AnyLeftBehind());
        // Only pages and copies of the program's may have gone.
        for (const QString& name : Files(share.Backing()))
            QVERIFY2(before.contains(name), qPrintable(name));
        for (const QString& name : before)
            if (!Files(share.Backing()).contains(name))
                QVERIFY2(inRemoval && (removal::RunPages.contains(name) || name == "web"),
                         qPrintable(name));
    }

    // A notice or question the run has queued for the window thread when the windows ask it to
    // stop is not shown: the windows may be going. The window thread is kept busy, by a call
    // posted before the run's, until the run's thread waits for its call (it has given up the
    // processor once more since the last call was done), and then asks the run to stop.
    void queuedCallsAfterAStopAreNotShown_data() {
        QTest::addColumn<bool>("question"); // the closing question, else the empty folder's notice
        QTest::addColumn<int>("before");    // calls done before the one that is queued
        QTest::newRow("notice") << false << 0;
        QTest::newRow("question") << true << 2;
    }
    void queuedCallsAfterAStopAreNotShown() {
        QFETCH(bool, question);
        QFETCH(int, before);
        QTemporaryDir folder;
        const QString start = QDir::currentPath();
        const auto backHome = qScopeGuard([&] { QDir::setCurrent(start); });
        TGallerySettings settings;
        settings.SourceFolder = QFile::encodeName(folder.path()).toStdString();
        if (question) {
            WriteAll(folder.filePath("a.jpg"), "\xFF\xD8\xFF");
            settings.Pictures = {"a.jpg"};
        }
        RecordingWindows windows;
        CallCounter context;
        GalleryRunThread run(windows, context);

        const QStringList others = Threads();
        QString tid; // the run's thread, once it is there
        const auto findRunThread = [&] {
            for (const QString& thread : Threads())
                if (tid.isEmpty() && !others.contains(thread))
                    tid = thread;
            return !tid.isEmpty();
        };
        long long waitsAtLastCall = -1;
        bool stopped = false;
        const auto stopOnceTheRunWaits = [&] {
            for (int waited = 0; waited < 10000 && !stopped; ++waited) {
                if (findRunThread()) {
                    const ThreadLook now = LookAtThread(tid);
                    stopped = now.state == 'S' && now.waits > waitsAtLastCall;
                }
                if (!stopped)
                    QThread::msleep(1);
            }
            run.Stop();
        };
        windows.onCall = [&] {
            if (findRunThread())
                waitsAtLastCall = LookAtThread(tid).waits;
            if (windows.calls.size() == before)
                QMetaObject::invokeMethod(this, stopOnceTheRunWaits, Qt::QueuedConnection);
        };
        if (before == 0)
            QMetaObject::invokeMethod(this, stopOnceTheRunWaits, Qt::QueuedConnection);
        try {
            run.Run(settings);
        } catch (const ERunStopped&) {
        }

        QVERIFY(stopped);
        QCOMPARE(context.delivered, before + 1); // the call was queued when the stop came
        QCOMPARE(windows.calls.size(), before);
        if (question)
            QCOMPARE(windows.calls, QStringList({"progress shown", "progress hidden"}));
    }
};

QTEST_MAIN(TestStalledVolume)
#include "tst_stalledvolume.moc"
