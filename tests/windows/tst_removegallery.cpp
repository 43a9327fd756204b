// Taking a gallery back from the window (the lists' menu entry, Shift+Delete, the question) and
// from the command line (the program itself, its output and exit status), on the folder of the
// engine's removal table.
#include "../TestSupport.h"
#include "../gallery/RemovalFolder.h"
#include "ProgramRun.h"
#include "platform/ErrorReportingApplication.h"
#include "platform/FileList.h"
#include "platform/FolderList.h"
#include "platform/MessageBoxes.h"
#include "windows/StartUp.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The entries of the table that one folder on a disk holds side by side.
void PlantTableFolder(const QString& pics, const QString& elsewhere) {
    // The runs are planted first, then every entry of the table except the three rows named below
    // plants its files in the picture folder, with the second folder as its other place.
    removal::PlantRuns(pics);
    for (const removal::Entry& entry : removal::Entries())
        if (entry.row != "web/ with copies only" && entry.row != "WEB/ in capitals" &&
            entry.row != "web/ a link to a folder of copies")
            entry.plant(pics, elsewhere);
}

} // namespace

// Each test gets a fresh temporary root holding "pics" and "elsewhere", and the windows are opened
// on "pics" only when a test calls Open, so files can be planted before the program first reads
// the folder.
class RemoveGalleryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root_;
    // Null until Open; cleanup resets it before the root, so the windows are gone before the
    // folder they show is deleted.
    std::unique_ptr<ProgramWindows> windows_;

    // The canonical path is the one embedded in every expected message below, through Pics().
    QString Root() const { return QDir(root_->path()).canonicalPath(); }
    QString Pics() const { return Root() + "/pics"; }

    // Calling Open again replaces the windows already open; a window that never becomes active
    // stops the whole run, since the key clicks below need the focus.
    ProgramWindows& Open() {
        // The folder is passed as local 8-bit bytes from QFile::encodeName.
        windows_ = std::make_unique<ProgramWindows>(QFile::encodeName(Pics()));
        windows_->Show();
        windows_->Form1.activateWindow();
        if (!QTest::qWaitForWindowActive(&windows_->Form1))
            qFatal("main window not active");
        return *windows_;
    }

private slots:
    void initTestCase() { QApplication::setApplicationName("Tessellon"); }
    void init() {
        // A new root for every test, so no test sees another's files; the message hook is switched
        // on here and off again in cleanup.
        root_ = OpenToEveryone();
        QVERIFY(root_->isValid());
        QDir(Root()).mkpath("pics");
        QDir(Root()).mkpath("elsewhere");
        MessageBoxHook::Enable(true);
    }
    void cleanup() {
        windows_.reset();
        root_.reset();
        MessageBoxHook::Enable(false);
    }

    // Both lists offer the entry; on the folder list it carries Shift+Delete.
    void menuEntries() {
        ProgramWindows& w = Open();
        // Both lists are checked the same way: menu from actions, exactly one action, the same
        // text.
        for (const char* list : {"DirectoryListBox1", "fbox"}) {
            auto* widget = w.Form1.findChild<QWidget*>(list);
            QVERIFY(widget);
            QCOMPARE(widget->contextMenuPolicy(), Qt::ActionsContextMenu);
            QCOMPARE(widget->actions().size(), 1);
            QCOMPARE(widget->actions().constFirst()->text(),
                     QString("Удалить галерею из этой папки…"));
        }
        // Only the folder list's entry is checked for Shift+Delete.
        QCOMPARE(w.Form1.DirectoryListBox1->actions().constFirst()->shortcut(),
                 QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    }

    // The about dialog lists the key with the others, for the eye and for a screen reader.
    void aboutDialogNamesTheKey() {
        // The dialog is built without a parent and without being shown; only its tooltip and
        // accessible description are read.
        ThelpForm about(nullptr);
        const QString line = "Shift+Delete в списке папок — удалить галерею из этой папки";
        QVERIFY(about.Panel1->toolTip().contains(line));
        QVERIFY(about.Panel1->toolTip().contains("Ctrl+Enter — создать галерею"));
        // The key's line must also appear in the description read by a screen reader, not only in
        // the tooltip.
        QVERIFY(about.accessibleDescription().contains(line));
    }

    // "Нет" changes nothing; "Да" removes, and both lists are read again.
    void question_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>(
            "byKey"); // Shift+Delete on the folder list, else the file list's menu
        QTest::newRow("Нет, by Shift+Delete") << false << true;
        QTest::newRow("Нет, from the file list's menu") << false << false;
        QTest::newRow("Да, by Shift+Delete") << true << true;
        QTest::newRow("Да, from the file list's menu") << true << false;
    }
    // Each row answers the question one way, reached either by the key or by the menu; the folder
    // is snapshotted before the windows open.
    void question() {
        QFETCH(bool, yes);
        QFETCH(bool, byKey);
        PlantTableFolder(Pics(), Root() + "/elsewhere");
        // The table entry has already made "web", so this mkdir simply fails and changes nothing.
        QDir(Pics()).mkdir("web"); // already there: made by the table's entry
        const QStringList before = Files(Pics());
        ProgramWindows& w = Open();
        // The mask is widened to every name, so the HTML pages can be looked for in the file list.
        w.Form1.fbox->SetMask("*.*");
        QVERIFY(w.Form1.fbox->Names().contains("foto.html"));
        QVERIFY(!w.Form1.DirectoryListBox1->findItems("web", Qt::MatchExactly).isEmpty());

        // The answer is set before the action, since the question comes up while the key or the
        // menu entry is handled.
        MessageBoxHook::AnswerNext(yes);
        if (byKey) {
            w.Form1.DirectoryListBox1->setFocus();
            QTest::keyClick(w.Form1.DirectoryListBox1, Qt::Key_Delete, Qt::ShiftModifier);
        } else {
            w.Form1.fbox->actions().constFirst()->trigger();
        }
        const QList<MessageBoxHook::Shown> shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("question"));
        QCOMPARE(shown[0].caption, QString("Удаление галереи"));
        QCOMPARE(shown[0].yes, YesDoes::Irreversible); // Enter answers "Нет"
        // The counts match the table's command-line row: six pages removed (01, 02, 03, album,
        // foto, old) and two web copies (IMG_1.jpg and IMG_2.jpg).
        QCOMPARE(shown[0].text,
                 "Удалить 6 страниц галереи из папки «" + Pics() +
                     "»? Фотографии и файл стилей останутся.\nВеб-копии фотографий в папке "
                     "«web» (2) тоже будут удалены.\nФайл стилей «site.css» останется.");
        // On "Нет" the folder is compared file by file with the snapshot, and the list still shows
        // the page.
        if (!yes) {
            QCOMPARE(Files(Pics()), before);
            QVERIFY(w.Form1.fbox->Names().contains("foto.html"));
            return;
        }
        QVERIFY(!Files(Pics()).contains("foto.html"));
        QVERIFY(!w.Form1.fbox->Names().contains("foto.html"));
        QVERIFY(w.Form1.fbox->Names().contains("x.html"));
        QVERIFY(w.Form1.fbox->Names().contains("site.css"));
        // The four files left in "web" are the same four the command line reports as "не
        // веб-копия".
        QCOMPARE(QDir(Pics() + "/web").entryList(QDir::Files),
                 QStringList({"edited.jpg", "late.jpg", "mine.jpg", "notes.txt"}));
    }

    // The web folder goes once empty, and the folder list no longer shows it.
    void folderListReadAgain() {
        // "web" holds just one marked copy, so removing that copy leaves it empty.
        removal::PlantRuns(Pics());
        QDir(Pics()).mkdir("web");
        WriteAll(Pics() + "/web/IMG_1.jpg", removal::MarkedCopy("one"));
        ProgramWindows& w = Open();
        QVERIFY(!w.Form1.DirectoryListBox1->findItems("web", Qt::MatchExactly).isEmpty());
        MessageBoxHook::AnswerNext(true);
        w.Form1.DirectoryListBox1->actions().constFirst()->trigger();
        QCOMPARE(MessageBoxHook::TakeShown().size(), 1);
        QVERIFY(!QFileInfo::exists(Pics() + "/web"));
        QVERIFY(w.Form1.DirectoryListBox1->findItems("web", Qt::MatchExactly).isEmpty());
        // Once the pages and the copy are gone, the file list shows only the four pictures.
        QCOMPARE(w.Form1.fbox->Names(), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    }

    // A folder on a read-only disk: the error report says so before any question.
    void readOnlyDisk() {
        // Mounting needs root; without it the test is skipped.
        if (::geteuid() != 0)
            SKIP_OR_FAIL_IN_CI("Needs root, to mount the folder read-only.");
        removal::PlantRuns(Pics());
        const QStringList before = Files(Pics());
        // The folder is first bind-mounted onto itself, and that bind mount is then remounted
        // read-only.
        QCOMPARE(QProcess::execute("mount", {"--bind", Pics(), Pics()}), 0);
        // The guard unmounts on every way out of the test, including a failed comparison that
        // returns early.
        const auto unmount = qScopeGuard([this] { QProcess::execute("umount", {Pics()}); });
        QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro,bind", Pics()}), 0);
        ProgramWindows& w = Open();
        w.Form1.DirectoryListBox1->actions().constFirst()->trigger();
        const QList<MessageBoxHook::Shown> shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("error"));
        QCOMPARE(shown[0].text, "Папка «" + Pics() +
                                    "» на диске, доступном только для чтения: ничего не удалено.");
        // The windows are closed before the final comparison, so it also covers anything done as
        // they close.
        windows_.reset();
        QCOMPARE(Files(Pics()), before);
    }

    // A folder holding only one JPEG has no pages, so a notice is shown instead of a question.
    void nothingToRemove() {
        WriteAll(Pics() + "/a.jpg", removal::JpegOf({removal::Jfif()}));
        ProgramWindows& w = Open();
        w.Form1.DirectoryListBox1->actions().constFirst()->trigger();
        const QList<MessageBoxHook::Shown> shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("notice"));
        QCOMPARE(shown[0].text, "В папке «" + Pics() + "» нет страниц галереи.");
    }

    // The program run from a terminal: removed names on standard output, kept ones on the
    // error output, the exit status.
    void commandLine_data() {
        // "%P" stands for the picture folder; it is replaced in the folder argument and in the
        // expected error output, but not in the expected standard output.
        QTest::addColumn<QString>("folder"); // %P: the picture folder
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("asNobody");
        // The rows show status 0 when everything finds a place (nothing at all to remove
        // included), 1 for a missing or read-only folder or a page that stays, and 2 for a wrong
        // command line.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("the table's folder")
            << "%P"
            << "table" << false << 0
            << "01.html\n02.html\n03.html\nalbum.html\nfoto.html\nold.html\nweb/IMG_1.jpg\n"
               "web/IMG_2.jpg\n"
            << "оставлен 05.html: не страница галереи\n"
               "оставлен empty.html: не страница галереи\n"
               "оставлен index.html: не страница галереи\n"
               "оставлен link.html: символическая ссылка\n"
               "оставлен site.css: файл стилей\n"
               "оставлен web: в папке остались другие файлы\n"
               "оставлен web/edited.jpg: не веб-копия\n"
               "оставлен web/late.jpg: не веб-копия\n"
               "оставлен web/mine.jpg: не веб-копия\n"
               "оставлен web/notes.txt: не веб-копия\n"
               "оставлен x.html: фотография\n";
        // Even with nothing to remove the status is 0, and the notice goes to the error output.
        QTest::newRow("nothing of the program's") << "%P"
                                                  << "photos" << false << 0 << ""
                                                  << "В папке «%P» нет страниц галереи.\n";
        QTest::newRow("a missing folder")
            << "%P/gone"
            << "" << false << 1 << ""
            << "tessellon: Не удаётся открыть папку «%P/gone»: нет такого файла или папки.\n";
        // Run as nobody on the planted folder under root's temporary root, the program reports the
        // folder read-only and stops.
        QTest::newRow("a read-only folder")
            << "%P"
            << "table" << true << 1 << ""
            << "tessellon: Папка «%P» доступна только для чтения: ничего не удалено.\n";
        // Root's folder, open to all but sticky, like /tmp: the user nobody removes the pages
        // that are nobody's, and one of root's stays.
        QTest::newRow("a page that cannot be removed")
            << "%P"
            << "sticky" << true << 1 << "01.html\n03.html\nalbum.html\nfoto.html\nold.html\n"
            << "оставлен 02.html: не удаётся удалить: нет прав доступа\n"
               "оставлен site.css: файл стилей\n"
               "tessellon: не все страницы галереи удалены из папки «%P».\n";
        // With no folder argument the program is given only "--remove-gallery".
        QTest::newRow("no folder") << ""
                                   << "" << false << 2 << ""
                                   << "tessellon: укажите одну папку: tessellon --remove-gallery "
                                      "ПАПКА\n";
    }
    void commandLine() {
        QFETCH(QString, folder);
        QFETCH(QString, plant);
        QFETCH(bool, asNobody);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        if (asNobody && ::geteuid() != 0)
            SKIP_OR_FAIL_IN_CI("Needs root, to run the program as the user nobody in a folder of "
                               "root's.");
        if (plant == "table")
            PlantTableFolder(Pics(), Root() + "/elsewhere");
        else if (plant == "photos")
            WriteAll(Pics() + "/a.jpg", removal::JpegOf({removal::Jfif()}));
        if (plant == "sticky") {
            // The folder becomes sticky and writable by all; every file but 02.html changes owner,
            // so in a sticky folder only 02.html, still root's, cannot be removed by another user.
            removal::PlantRuns(Pics());
            const auto own = [this](const QString& name) {
                return QFile::encodeName(Pics() + "/" + name);
            };
            QCOMPARE(::chmod(own("").constData(), 01777), 0);
            for (const QString& name : Files(Pics()))
                if (name != "02.html")
                    QCOMPARE(::chown(own(name).constData(), 65534, 65534), 0);
        }
        QStringList arguments{"--remove-gallery"};
        if (!folder.isEmpty())
            arguments << QString(folder).replace("%P", Pics());
        const QStringList before = Files(Pics());

        // When asNobody is set, the program is run as the user nobody.
        const Run run = Program(arguments, asNobody);
        // Both outputs and the status are logged before the comparisons, so a failing row shows
        // what the program printed.
        qInfo().noquote() << "tessellon" << arguments.join(' ') << "\n--- stdout:\n"
                          << run.out << "--- stderr:\n"
                          << run.err << "--- exit status" << run.status;
        QCOMPARE(run.out, out);
        QCOMPARE(run.err, QString(err).replace("%P", Pics()));
        QCOMPARE(run.status, status);
        // What it did not name as removed is still there.
        QStringList left = before;
        for (const QString& name : out.split('\n', Qt::SkipEmptyParts))
            left.removeAll(name);
        QCOMPARE(Files(Pics()), left);
    }
};

// The test object is run by qExec inside an ErrorReportingApplication instead of QTEST_MAIN's
// default application.
int main(int argc, char** argv) {
    ErrorReportingApplication application(argc, argv);
    RemoveGalleryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_removegallery.moc"
