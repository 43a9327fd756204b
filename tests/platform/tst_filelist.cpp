// The file list, its wildcard masks and the filter box, on real folders: which names are
// listed, in which order, and when the list is read again.
#include "../TestSupport.h"
#include "MidRead.h"
#include "platform/FileList.h"
#include "platform/FilterBox.h"
#include "platform/PlatformError.h"
#include "platform/ServedRead.h"
#include "platform/WildcardMask.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

#ifdef TESSELLON_HAVE_QPA
#include <qpa/qwindowsysteminterface.h>
#endif

// What a timer does to the list while it reads a folder; usual is the test's usual folder.
using Meanwhile = std::function<void(FileList& list, const QString& usual)>;
Q_DECLARE_METATYPE(Meanwhile)

namespace {

// A folder large enough that reading it takes many event-loop passes: numbered empty pictures
// and one text file that only "*.*" lists.
constexpr int LargeFolderPictures = 20000;

// The shown names of ListEntriesMatching.
QStringList ListMatching(const QString& folder, const QString& mask) {
    QStringList names;
    for (const FolderEntry& entry : FileList::ListEntriesMatching(QFile::encodeName(folder), mask))
        names.append(entry.text);
    return names;
}

std::unique_ptr<QTemporaryDir> LargeFolder() {
    auto folder = std::make_unique<QTemporaryDir>();
    const QByteArray path = QFile::encodeName(folder->path());
    for (int n = 0; folder->isValid() && n <= LargeFolderPictures; ++n) {
        const QByteArray name =
            n < LargeFolderPictures ? "/IMG_" + QByteArray::number(n) + ".jpg" : "/notes.txt";
        const int fd = ::open((path + name).constData(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return nullptr;
        ::close(fd);
    }
    return folder->isValid() ? std::move(folder) : nullptr;
}

// Runs action once, from a timer, while the list reads; counts the timer's passes meanwhile.
// The reading thread does not start listing until that pass has begun, so the window thread
} // namespace

class TestFileList : public QObject {
    Q_OBJECT

private slots:
    void init();
    void wildcard_data();
    void wildcard();
    void listMatching_data();
    void listMatching();
    void unreadableFolderThrows();
    void readOnlyAtFolderAndMaskChanges();
    void failedFolderChangeKeepsList();
    void entryHeight();
    void filterBoxChoosesMask();
    void namesKeepTheirBytes();
    void smallFolderReadAtOnce();
    void readAtOnceBySize_data();
    void readAtOnceBySize();
    void listDeletedDuringReadIsLeftAlone();
    void windowServedWhileLargeFolderIsRead_data();
    void windowServedWhileLargeFolderIsRead();
    void folderChosenWhileAMaskIsRead();
    void inputWaitsUntilNamesAreIn_data();
    void inputWaitsUntilNamesAreIn();

private:
    void Touch(const QString& name);
    // Shows list at a usual size with the usual folder's names; false when it is not shown.
    bool ShowUsualFolder(FileList& list);

    std::unique_ptr<QTemporaryDir> folder_;
};

void TestFileList::Touch(const QString& name) {
    ::Touch(QDir(folder_->path()), {name});
}

bool TestFileList::ShowUsualFolder(FileList& list) {
    list.resize(151, 97);
    list.show();
    if (!QTest::qWaitForWindowExposed(&list))
        return false;
    list.SetFolder(QFile::encodeName(folder_->path()));
    return true;
}

void TestFileList::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    for (const char* name : {"c.jpg", "B.jpg", "a.jpg", "img2.jpg", "img10.jpg", ".hidden.jpg",
                             "photo.JPEG", "notes", "page.html", "Фото.jpg"})
        Touch(QString::fromUtf8(name));
    QVERIFY(QDir(folder_->path()).mkdir("x.jpg"));
    QVERIFY(QFile::link(folder_->filePath("a.jpg"), folder_->filePath("link.jpg")));
    QVERIFY(QFile::link(folder_->filePath("x.jpg"), folder_->filePath("folderlink.jpg")));
    QVERIFY(QFile::link(folder_->filePath("gone"), folder_->filePath("broken.jpg")));
}

void TestFileList::wildcard_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("matches");
    QTest::newRow("case ignored") << "A.JPG"
                                  << "*.jpg" << true;
    QTest::newRow("cyrillic case ignored") << "ФОТО.jpg"
                                           << "фото.*" << true;
    QTest::newRow("whole name") << "a.jpg.bak"
                                << "*.jpg" << false;
    QTest::newRow("jpeg is not jpg") << "a.jpeg"
                                     << "*.jpg" << false;
    QTest::newRow("jpg is not jpeg") << "a.jpg"
                                     << "*.jpeg" << false;
    QTest::newRow("? is one character") << "img10.jpg"
                                        << "img?.jpg" << false;
    QTest::newRow("? matches") << "img1.jpg"
                               << "img?.jpg" << true;
    QTest::newRow("star backtracks") << "abXbc.jpg"
                                     << "a*bc.jpg" << true;
    QTest::newRow("*.* without a dot") << "README"
                                       << "*.*" << true;
    QTest::newRow("name.* without a dot") << "notes"
                                          << "notes.*" << true;
    QTest::newRow("several masks") << "p.jpeg"
                                   << "*.jpg;*.jpeg" << true;
}

void TestFileList::wildcard() {
    QFETCH(QString, name);
    QFETCH(QString, mask);
    QFETCH(bool, matches);
    QCOMPARE(MatchesWildcard(name, mask), matches);
}

void TestFileList::listMatching_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("names");
    // Letter case ignored, digits compared as characters; hidden names, folders, links to
    // folders and broken links left out; links to files listed.
    QTest::newRow("JPG") << "*.jpg" << QStringList{"a.jpg",    "B.jpg",    "c.jpg",   "img10.jpg",
                                                   "img2.jpg", "link.jpg", "Фото.jpg"};
    QTest::newRow("JPEG") << "*.jpeg" << QStringList{"photo.JPEG"};
    QTest::newRow("All Files") << "*.*"
                               << QStringList{"a.jpg",      "B.jpg",    "c.jpg", "img10.jpg",
                                              "img2.jpg",   "link.jpg", "notes", "page.html",
                                              "photo.JPEG", "Фото.jpg"};
    QTest::newRow("nothing matches") << "*.png" << QStringList{};
}

void TestFileList::listMatching() {
    QFETCH(QString, mask);
    QFETCH(QStringList, names);
    // The rows give the order of C and English; Russian puts Cyrillic names before Latin ones.
    if (QLocale().language() == QLocale::Russian && names.removeOne(QString::fromUtf8("Фото.jpg")))
        names.prepend(QString::fromUtf8("Фото.jpg"));
    QCOMPARE(ListMatching(folder_->path(), mask), names);
}

void TestFileList::unreadableFolderThrows() {
    const QString missing = folder_->filePath("missing");
    try {
        ListMatching(missing, "*.jpg");
        QFAIL("no PlatformError");
    } catch (const PlatformError& error) {
        QCOMPARE(error.Message(),
                 "Не удаётся открыть папку \"" + missing + "\". Нет такого файла или папки");
    }
}

void TestFileList::readOnlyAtFolderAndMaskChanges() {
    FileList list;
    QCOMPARE(list.Mask(), "*.jpg");
    list.SetFolder(QFile::encodeName(folder_->path()));
    QCOMPARE(QFile::decodeName(list.FolderBytes()), folder_->path());
    QCOMPARE(list.Names().size(), 7);

    Touch("new.jpg");
    list.SetMask("*.jpg"); // the same mask: not read again
    QVERIFY(!list.Names().contains("new.jpg"));
    list.SetMask("*.jpeg");
    QCOMPARE(list.Names(), QStringList{"photo.JPEG"});
    list.SetMask("*.jpg");
    QVERIFY(list.Names().contains("new.jpg"));
}

void TestFileList::failedFolderChangeKeepsList() {
    FileList list;
    list.SetFolder(QFile::encodeName(folder_->path()));
    const QStringList before = list.Names();
    QVERIFY_THROWS_EXCEPTION(PlatformError,
                             list.SetFolder(QFile::encodeName(folder_->filePath("missing"))));
    QCOMPARE(QFile::decodeName(list.FolderBytes()), folder_->path());
    QCOMPARE(list.Names(), before);

    QVERIFY(folder_->remove());
    QVERIFY_THROWS_EXCEPTION(PlatformError, list.SetMask("*.*"));
    QCOMPARE(list.Mask(), "*.jpg");
    QCOMPARE(list.Names(), before);
}

void TestFileList::entryHeight() {
    FileList list;
    list.SetFolder(QFile::encodeName(folder_->path()));
    list.resize(151, 97);
    list.show();
    const auto row = [&list](int at) { return list.visualRect(list.model()->index(at, 0)); };
    QCOMPARE(row(1).height(), FileList::EntryHeight);
    QCOMPARE(row(1).top(), row(0).bottom() + 1);
}

void TestFileList::filterBoxChoosesMask() {
    FileList list;
    list.SetFolder(QFile::encodeName(folder_->path()));
    FilterBox filter;
    QCOMPARE(filter.count(), 3);
    QCOMPARE(filter.itemText(0), "JPG");
    QCOMPARE(filter.itemText(1), "JPEG");
    QCOMPARE(filter.itemText(2), "All Files");
    QCOMPARE(filter.currentText(), "JPG");
    QVERIFY(!filter.isEditable());
    filter.SetFileList(&list);
    filter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&filter));

    QTest::keyClick(&filter, Qt::Key_Down);
    QCOMPARE(filter.Mask(), "*.jpeg");
    QCOMPARE(list.Mask(), "*.jpeg");
    QCOMPARE(list.Names(), QStringList{"photo.JPEG"});

    Touch("later.jpg");
    QTest::keyClick(&filter, Qt::Key_Down);
    QCOMPARE(list.Mask(), "*.*");
    QCOMPARE(list.Names().size(), 11);
    QVERIFY(list.Names().contains("later.jpg"));

    filter.setCurrentIndex(0);
    QCOMPARE(list.Mask(), "*.jpg");
    QCOMPARE(list.Names().size(), 8);
}

// Names from other systems' code pages: shown with U+FFFD, handed on with their own bytes.
void TestFileList::namesKeepTheirBytes() {
    QTemporaryDir folder;
    const QByteArray folderBytes = QFile::encodeName(folder.path());
    const QList<QByteArray> names = {"caf\xE9.jpg", "caf\xE8.jpg", "\xF4\xEE\xF2\xEE.jpg",
                                     "b.jpg",       "Фото.jpg",    "caf\xE9.txt"};
    for (const QByteArray& name : names) {
        const int fd = ::open((folderBytes + "/" + name).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    const auto removeAll = qScopeGuard([&] {
        for (const QByteArray& name : names)
            ::unlink((folderBytes + "/" + name).constData());
    });

    FileList list;
    list.SetFolder(QFile::encodeName(folder.path()));
    const QList<QByteArray> bytes = list.NameBytes();
    const QStringList shown = list.Names();
    QCOMPARE(bytes.size(), 5);
    QCOMPARE(shown.size(), bytes.size());
    for (qsizetype row = 0; row < bytes.size(); ++row)
        QCOMPARE(shown[row], QFile::decodeName(bytes[row]));
    QVERIFY(shown.contains("caf" + QString(QChar::ReplacementCharacter) + ".jpg"));
    QList<QByteArray> sortedBytes = bytes;
    std::sort(sortedBytes.begin(), sortedBytes.end());
    QList<QByteArray> expected = names.first(5);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(sortedBytes, expected);
    // Names that show alike stand in the order of their bytes, whatever the folder reports.
    const qsizetype e8 = bytes.indexOf("caf\xE8.jpg");
    QCOMPARE(bytes.value(e8 + 1), QByteArray("caf\xE9.jpg"));

    // A byte that is not UTF-8 counts as one character for "?".
    list.SetMask("caf?.*");
    QCOMPARE(list.NameBytes(), (QList<QByteArray>{"caf\xE8.jpg", "caf\xE9.jpg", "caf\xE9.txt"}));
}

// A usual folder is read without a pass of the event loop: nothing else runs in the middle of
// the change, as when the main window takes its start folder before it is shown.
void TestFileList::smallFolderReadAtOnce() {
    // Were the usual folder read on the reading thread, this one would take long enough for
    // the window thread to serve the posted calls meanwhile.
    FileList::ReadingThreadStarts = [] { QThread::msleep(200); };
    const auto noDelay = qScopeGuard([] { FileList::ReadingThreadStarts = nullptr; });
    FileList list;
    bool changing = true;
    int callsDuringChange = 0;
    int callsAfter = 0;
    for (int call = 0; call < 2; ++call)
        QMetaObject::invokeMethod(
            &list, [&] { ++(changing ? callsDuringChange : callsAfter); }, Qt::QueuedConnection);
    list.SetFolder(QFile::encodeName(folder_->path()));
    list.SetMask("*.*");
    changing = false;
    QCOMPARE(callsDuringChange, 0);
    QCOMPARE(list.Names().size(), 10);
    QTRY_COMPARE(callsAfter, 2);
}

// A folder's own size tells how many names it holds; some network file systems give 0, which
// says nothing, and such a folder may hold 200,000 names: it is read off the window thread.
void TestFileList::readAtOnceBySize_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("size not reported") << qint64(0) << false;
    QTest::newRow("a usual folder") << qint64(4096) << true;
    QTest::newRow("the largest read at once") << qint64(32 * 1024) << true;
    QTest::newRow("larger") << qint64(32 * 1024 + 1) << false;
}

void TestFileList::readAtOnceBySize() {
    QFETCH(qint64, size);
    QFETCH(bool, atOnce);
    QCOMPARE(FolderReadAtOnce(size), atOnce);
}

// A list that goes while its folder is read (its window closed by a timer, say) is never
// written to afterwards: the list lives in memory the test owns and marks once it is gone.
void TestFileList::listDeletedDuringReadIsLeftAlone() {
    const std::unique_ptr<QTemporaryDir> large = LargeFolder();
    QVERIFY(large);
    VerifyListDeletedDuringReadIsLeftAlone<FileList>(large->path());
}

// While a large folder is read the window's timers keep running and the list shows what it
// showed; a change made meanwhile by such a timer stays in effect, a failing one leaves the
// list to the change it interrupted.
void TestFileList::windowServedWhileLargeFolderIsRead_data() {
    QTest::addColumn<Meanwhile>("meanwhile"); // what a timer does while the folder is read
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("names");
    QTest::newRow("nothing") << Meanwhile([](FileList&, const QString&) {}) << false << "*.jpg"
                             << LargeFolderPictures;
    QTest::newRow("mask changed") << Meanwhile([](FileList& list, const QString&) {
        list.SetMask("*.*");
    }) << false << "*.*" << LargeFolderPictures + 1;
    QTest::newRow("other folder chosen") << Meanwhile([](FileList& list, const QString& usual) {
        list.SetFolder(QFile::encodeName(usual));
    }) << false << "*.jpg" << LargeFolderPictures;
    QTest::newRow("missing folder chosen") << Meanwhile([](FileList& list, const QString& usual) {
        list.SetFolder(QFile::encodeName(usual + "/missing"));
    }) << true << "*.jpg" << LargeFolderPictures;
}

void TestFileList::windowServedWhileLargeFolderIsRead() {
    QFETCH(Meanwhile, meanwhile);
    QFETCH(bool, fails);
    QFETCH(QString, mask);
    QFETCH(int, names);
    const std::unique_ptr<QTemporaryDir> large = LargeFolder();
    QVERIFY(large);
    FileList list;
    QVERIFY(ShowUsualFolder(list));
    const QStringList before = list.Names();

    QStringList shownMeanwhile;
    bool failedMeanwhile = false;
    MidRead probe(FileList::ReadingThreadStarts, [&] {
        shownMeanwhile = list.Names();
        try {
            meanwhile(list, folder_->path());
        } catch (const PlatformError&) {
            failedMeanwhile = true;
        }
    });
    probe.reading = true;
    list.SetFolder(QFile::encodeName(large->path()));
    probe.reading = false;

    QVERIFY2(probe.passes > 0, "no timer ran while the folder was read");
    QCOMPARE(shownMeanwhile, before);
    QCOMPARE(failedMeanwhile, fails);
    QCOMPARE(QFile::decodeName(list.FolderBytes()), large->path());
    QCOMPARE(list.Mask(), mask);
    const QStringList shown = list.Names();
    QCOMPARE(shown.size(), names);
    QCOMPARE(shown, ListMatching(large->path(), mask));

    // A failing change after it leaves the large folder's names.
    QVERIFY_THROWS_EXCEPTION(PlatformError,
                             list.SetFolder(QFile::encodeName(large->filePath("missing"))));
    QCOMPARE(QFile::decodeName(list.FolderBytes()), large->path());
    QCOMPARE(list.Names(), shown);
}

// A folder chosen while a mask change's read is served (by a timer or a posted call): the mask
// change commits the new folder's names with the new mask, never the old folder's.
void TestFileList::folderChosenWhileAMaskIsRead() {
    const std::unique_ptr<QTemporaryDir> large = LargeFolder();
    QVERIFY(large);
    FileList list;
    list.SetFolder(QFile::encodeName(large->path()));
    QCOMPARE(list.Names().size(), LargeFolderPictures);

    MidRead probe(FileList::ReadingThreadStarts,
                  [&] { list.SetFolder(QFile::encodeName(folder_->path())); });
    probe.reading = true;
    list.SetMask("*.*");
    probe.reading = false;

    QVERIFY2(probe.passes > 0, "no timer ran while the folder was read");
    QCOMPARE(QFile::decodeName(list.FolderBytes()), folder_->path());
    QCOMPARE(list.Mask(), QString("*.*"));
    QCOMPARE(list.Names(), ListMatching(folder_->path(), "*.*"));
}

// Keys and clicks that arrive while a folder is read, queued by the platform as a real one
// does, reach the list only when the new names are in, and then act on them.
void TestFileList::inputWaitsUntilNamesAreIn_data() {
    QTest::addColumn<bool>("click");
    QTest::addColumn<int>("row");
    QTest::newRow("End key, twice") << false << LargeFolderPictures - 1;
    QTest::newRow("click on the third entry") << true << 2;
}

void TestFileList::inputWaitsUntilNamesAreIn() {
#ifndef TESSELLON_HAVE_QPA
    SKIP_OR_FAIL_IN_CI("Built without Qt's platform headers (qt6-base-private-dev), which queue "
                       "input as a platform does; tools/install-deps.sh installs them.");
#else
    QFETCH(bool, click);
    QFETCH(int, row);
    const std::unique_ptr<QTemporaryDir> large = LargeFolder();
    QVERIFY(large);
    FileList list;
    QVERIFY(ShowUsualFolder(list));
    QVERIFY(QTest::qWaitForWindowActive(&list));
    list.setFocus();
    list.setCurrentIndex(list.model()->index(0, 0));

    struct InputWatch : QObject {
        bool filling = false;
        int duringFill = 0;
        int afterFill = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
                ++(filling ? duringFill : afterFill);
            return false;
        }
    } watch;
    list.installEventFilter(&watch);
    list.viewport()->installEventFilter(&watch);

    QWindow* window = list.windowHandle();
    const QPoint third = list.visualRect(list.model()->index(2, 0)).center();
    const QPointF at = list.viewport()->mapTo(&list, third);
    MidRead probe(FileList::ReadingThreadStarts, [&] {
        if (click) {
            QWindowSystemInterface::handleMouseEvent(window, at, window->mapToGlobal(at),
                                                     Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
            QWindowSystemInterface::handleMouseEvent(window, at, window->mapToGlobal(at),
                                                     Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
        } else {
            // The new names come with no current entry: the first End makes the first one
            // current, the second goes to the last one.
            for (int press = 0; press < 2; ++press) {
                QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyPress, Qt::Key_End,
                                                       Qt::NoModifier);
                QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_End,
                                                       Qt::NoModifier);
            }
        }
    });
    probe.reading = watch.filling = true;
    list.SetFolder(QFile::encodeName(large->path()));
    probe.reading = watch.filling = false;

    QVERIFY2(probe.passes > 0, "no timer ran while the folder was read");
    QCOMPARE(watch.duringFill, 0);
    QTRY_VERIFY(watch.afterFill > 0);
    QCOMPARE(list.currentIndex().row(), row);
    QCOMPARE(list.currentIndex().data().toString(), list.Names().at(row));
#endif
}

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
