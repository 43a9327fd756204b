// Handlers that start work report their own failures: nothing may pass through Qt's event
// delivery. The application here only counts what reaches its last net, so a handler that
// let a failure escape fails the test instead of being rescued.
#include "platform/FolderList.h"
#include "platform/MessageBoxes.h"
#include "windows/StartUp.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <memory>
#include <sys/stat.h>

namespace {

// Every event delivery runs inside a try block, so a failure thrown out of a handler is counted
// here instead of ending the process. The test then requires this count to stay zero.
class CountingApplication : public QApplication {
public:
    using QApplication::QApplication;
    // This counts the failures that got past a handler. Each row resets it to zero before it opens
    // the windows.
    int escaped = 0;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            ++escaped;
            // Returning false reports the event as not handled, and the row carries on so its
            // later checks still run.
            return false;
        }
    }
};

CountingApplication* App() {
    // This cast relies on main having made a CountingApplication the process's one application
    // object.
    return static_cast<CountingApplication*>(QCoreApplication::instance());
}

// The four windows as the program makes them.
using Windows = ProgramWindows;

} // namespace

class TestHandlerFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QApplication::setApplicationName("Tessellon");
        startFolder_ = QDir::currentPath();
    }
    // Each row changes the process's current folder and turns the message-box hook on. Undoing
    // both here keeps a failed row from leaving either behind for the next row.
    void cleanup() {
        QDir::setCurrent(startFolder_);
        MessageBoxHook::Enable(false);
    }

    // A row with an empty report only checks that exactly one error box appeared, not its wording.
    // In the other rows %1 becomes the canonical temporary folder.
    void failureIsReportedByItsHandler_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("report");
        QTest::newRow("create button, style sheet missing")
            << "create"
            << "Cannot open file \"%1/missing.css\". No such file or directory.";
        QTest::newRow("create button, style sheet a pipe")
            << "create pipe"
            << "Cannot open file \"%1/pipe.css\". It is a named pipe, not a regular file.";
        QTest::newRow("folder list, Enter on a folder removed meanwhile") << "enter"
                                                                          << "";
        QTest::newRow("folder list, double click on a folder removed meanwhile") << "double click"
                                                                                 << "";
        QTest::newRow("a folder dropped that is removed meanwhile") << "drop"
                                                                    << "";
    }
    void failureIsReportedByItsHandler() {
        QFETCH(QString, action);
        QFETCH(QString, report);
        QTemporaryDir folder;
        // The path is made canonical so it compares equal to what the folder list reports once the
        // current folder is set to it.
        const QString path = QFileInfo(folder.path()).canonicalFilePath();
        // The "gone" folder exists when the window first reads the folder, so it gets listed. The
        // rows that use it then remove it, leaving an entry or dropped URL that can no longer be
        // entered.
        QDir(path).mkdir("gone");
        QFile picture(path + "/a.jpg");
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.close();
        QDir::setCurrent(path);
        MessageBoxHook::Enable(true);
        App()->escaped = 0;

        Windows w;
        w.Form1.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.Form1));
        auto* folders = w.Form1.findChild<FolderList*>("DirectoryListBox1");
        if (action.startsWith("create")) {
            const QString sheet = action == "create" ? "missing.css" : "pipe.css";
            if (action == "create pipe")
                QVERIFY(::mkfifo(QFile::encodeName(path + "/pipe.css").constData(), 0644) == 0);
            w.Form1.findChild<QLineEdit*>("csspath")->setText(sheet);
            QTest::mouseClick(w.Form1.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
        } else if (action == "drop") {
            QVERIFY(QDir(path).rmdir("gone"));
            QMimeData dropped;
            dropped.setUrls({QUrl::fromLocalFile(path + "/gone")});
            // As a desktop delivers it: the drag enters the window's background, then drops.
            const QPoint at(162, 60);
            // The drop is delivered only after the enter event has been accepted, the same order a
            // desktop uses.
            QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w.Form1, &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&w.Form1, &drop);
        } else {
            QListWidgetItem* entry = folders->findItems("gone", Qt::MatchExactly).value(0);
            QVERIFY(entry);
            // The folder is removed only after its item has been looked up, so the list still
            // shows an entry for a folder that is already gone.
            QVERIFY(QDir(path).rmdir("gone"));
            folders->setCurrentItem(entry);
            if (action == "enter")
                QTest::keyClick(folders, Qt::Key_Return);
            else
                QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {},
                                   folders->visualItemRect(entry).center());
        }

        // This is checked before the boxes: a nonzero count means some handler let its failure
        // reach notify.
        QCOMPARE(App()->escaped, 0);
        const auto shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("error"));
        QCOMPARE(shown[0].caption, QString("Tessellon"));
        if (!report.isEmpty())
            QCOMPARE(shown[0].text, QString(report).replace("%1", path));
        // After each failure the folder list stays on the temporary folder, the create button is
        // enabled again, and no page has been written.
        QCOMPARE(folders->Folder(), path);
        QVERIFY(w.Form1.findChild<QToolButton*>("SpeedButton1")->isEnabled());
        QVERIFY(QDir(path).entryList({"*.html"}, QDir::Files).isEmpty());
    }

private:
    QString startFolder_;
};

int main(int argc, char** argv) {
    // The application is constructed before the test object, so App() finds a CountingApplication
    // in every row.
    CountingApplication application(argc, argv);
    TestHandlerFailures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handlerfailures.moc"
