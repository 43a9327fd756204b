// The folder list on a real folder tree: its entries, single versus double click, folders named
// in other code pages than UTF-8, and what a folder that cannot be entered does, up to the
// general error report, in Russian whatever the locale.
#include "LocaleCheck.h"
#include "MidRead.h"

#include "../TestFsMount.h"

#include "platform/ErrorReportingApplication.h"
#include "platform/FileList.h"
#include "platform/FolderList.h"
#include "platform/MessageBoxes.h"
#include "platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Over 32 KiB of folder on ext4, XFS and tmpfs alike, so it is not read at once.
constexpr int LargeFolderCount = 2500;

std::unique_ptr<QTemporaryDir> LargeFolder() {
    auto folder = std::make_unique<QTemporaryDir>();
    for (int n = 0; folder->isValid() && n < LargeFolderCount; ++n)
        if (::mkdir(QFile::encodeName(folder->filePath(QString("Trip %1").arg(n))).constData(),
                    0755) != 0)
            return nullptr;
    return folder->isValid() ? std::move(folder) : nullptr;
}

// Runs action from a timer while the folder list reads; the reading thread does not start
// listing until that timer has run once, so the window thread must serve its events meanwhile
} // namespace

class TestFolderList : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entries();
    void singleClickOnlySelects();
    void doubleClickAndEnterEnter();
    void foreignNamesAreEnteredAsTheyAre_data();
    void foreignNamesAreEnteredAsTheyAre();
    void unenterableFolderThrows_data();
    void unenterableFolderThrows();
    void vanishedEntryGoesToErrorReport();
    void windowServedWhileLargeFolderIsRead();
    void listDeletedDuringReadIsLeftAlone();
    void volumeThatStopsAnsweringHoldsNoWindow();
    void quitDuringReadOfSilentVolume();
    void smallFolderOnShareServesTheWindow_data();
    void smallFolderOnShareServesTheWindow();
    void followsTheFolder_data();
    void followsTheFolder();

private:
    QStringList Texts() const;
    QListWidgetItem* Entry(const QString& text) const;

    std::unique_ptr<QTemporaryDir> tree_;
    QString top_; // tree_/Photos, holding "b", "A", "c", ".hidden" and the file "z"
    std::unique_ptr<FolderList> folders_;
    std::unique_ptr<FileList> files_;
};

QStringList TestFolderList::Texts() const {
    QStringList texts;
    for (int row = 0; row < folders_->count(); ++row)
        texts.append(folders_->item(row)->text());
    return texts;
}

QListWidgetItem* TestFolderList::Entry(const QString& text) const {
    const QList<QListWidgetItem*> found = folders_->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.back();
}

void TestFolderList::init() {
    tree_ = std::make_unique<QTemporaryDir>();
    QVERIFY(tree_->isValid());
    top_ = tree_->filePath("Photos");
    for (const char* sub : {"b", "A", "c", ".hidden"})
        QVERIFY(QDir().mkpath(top_ + '/' + sub));
    QFile file(top_ + "/z");
    QVERIFY(file.open(QIODevice::WriteOnly));
    QFile picture(top_ + "/b/p.jpg");
    QVERIFY(picture.open(QIODevice::WriteOnly));

    folders_ = std::make_unique<FolderList>();
    files_ = std::make_unique<FileList>();
    folders_->SetFolder(top_ + "/./b/../");
    folders_->SetFileList(files_.get());
    folders_->resize(145, 400);
    folders_->show();
    QVERIFY(QTest::qWaitForWindowExposed(folders_.get()));
    MessageBoxHook::Enable(true);
}

void TestFolderList::cleanup() {
    MessageBoxHook::Enable(false);
    folders_.reset();
    files_.reset();
}

void TestFolderList::entries() {
    QCOMPARE(folders_->Folder(), top_);
    QCOMPARE(QFile::decodeName(files_->FolderBytes()), top_);
    QStringList expected{"/"};
    expected += top_.split('/', Qt::SkipEmptyParts);
    expected += QStringList{"A", "b", "c"};
    QCOMPARE(Texts(), expected);
    QCOMPARE(folders_->currentItem()->text(), "Photos");
    QVERIFY(folders_->currentItem()->isSelected());
    QCOMPARE(folders_->visualItemRect(Entry("b")).height(), FolderList::EntryHeight);
    // The folders down to the current one are open, those below it closed: the list's own
    // pictures, the same on every desktop.
    const auto picture = [](const QIcon& icon) {
        return icon.pixmap(QSize(16, 16), 1.0)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage open =
        QImage(":/platform/folder-open.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage closed =
        QImage(":/platform/folder-closed.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!open.isNull() && !closed.isNull() && open != closed);
    for (int row = 0; row < folders_->count(); ++row)
        QVERIFY2(picture(folders_->item(row)->icon()) ==
                     (row < expected.size() - 3 ? open : closed),
                 qPrintable(folders_->item(row)->text()));
}

void TestFolderList::singleClickOnlySelects() {
    QSignalSpy changed(folders_.get(), &FolderList::FolderChanged);
    QTest::mouseClick(folders_->viewport(), Qt::LeftButton, {},
                      folders_->visualItemRect(Entry("b")).center());
    QCOMPARE(folders_->currentItem()->text(), "b");
    QCOMPARE(folders_->Folder(), top_);
    QCOMPARE(QFile::decodeName(files_->FolderBytes()), top_);
    QCOMPARE(changed.count(), 0);
}

void TestFolderList::doubleClickAndEnterEnter() {
    QSignalSpy changed(folders_.get(), &FolderList::FolderChanged);
    QTest::mouseDClick(folders_->viewport(), Qt::LeftButton, {},
                       folders_->visualItemRect(Entry("b")).center());
    QCOMPARE(folders_->Folder(), top_ + "/b");
    QCOMPARE(QFile::decodeName(files_->FolderBytes()), top_ + "/b");
    QCOMPARE(files_->Names(), QStringList{"p.jpg"});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), top_ + "/b");
    QCOMPARE(Texts().back(), "b");

    // Back up the path with the keyboard: select the parent, then Enter.
    folders_->setFocus();
    QTest::keyClick(folders_.get(), Qt::Key_Up);
    QCOMPARE(folders_->currentItem()->text(), "Photos");
    QTest::keyClick(folders_.get(), Qt::Key_Return);
    QCOMPARE(folders_->Folder(), top_);
    QCOMPARE(QFile::decodeName(files_->FolderBytes()), top_);
    QCOMPARE(changed.count(), 2);
    QVERIFY(MessageBoxHook::TakeShown().isEmpty());
}

// Each row makes one folder named by its bytes, holding "in.jpg", beside a folder really named
// "����" (U+FFFD four times) that holds "decoy.jpg": the name Qt would have made of the bytes.
void TestFolderList::foreignNamesAreEnteredAsTheyAre_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char* tag, const QByteArray& name, const QString& shown) {
        QTest::newRow(tag) << name << shown;
    };
    row("Windows-1251", "\xD4\xEE\xF2\xEE", "Фото");
    row("DOS 866", "\x84\xA0\xE7\xA0", "Дача");
    row("Windows-1251 with ё", "\xB8\xEB\xEA\xE0", "ёлка");
    row("DOS 866 with ё", "\xF1\xA6", "ёж");
    row("Latin-1 read as Windows-1251", "caf\xE9", "cafй");
    row("UTF-8", "Фото", "Фото");
    row("really named U+FFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "����");
}

void TestFolderList::foreignNamesAreEnteredAsTheyAre() {
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    const QByteArray top = QFile::encodeName(top_);
    const QByteArray decoy = top + "/����";
    const QByteArray folder = top + '/' + name;
    for (const QByteArray& made : {decoy, folder}) {
        QVERIFY(::mkdir(made.constData(), 0755) == 0 || made == decoy);
        const QByteArray picture = made + (made == folder ? "/in.jpg" : "/decoy.jpg");
        QVERIFY(::close(::creat(picture.constData(), 0644)) == 0);
    }
    // QTemporaryDir reaches names only through text and would leave this one behind.
    const auto removeIt = qScopeGuard([&] {
        ::unlink((folder + "/in.jpg").constData());
        ::rmdir(folder.constData());
    });
    folders_->SetFolder(top_ + "/b"); // and back, to read the new sub-folders
    folders_->SetFolder(top_);
    QVERIFY2(Texts().contains(shown), qPrintable(Texts().join(", ")));

    QTest::mouseDClick(folders_->viewport(), Qt::LeftButton, {},
                       folders_->visualItemRect(Entry(shown)).center());
    QCOMPARE(folders_->FolderBytes(), folder);
    QCOMPARE(files_->FolderBytes(), folder);
    QCOMPARE(files_->Names(), QStringList{"in.jpg"});
    QCOMPARE(folders_->Folder(), top_ + '/' + shown);
    QCOMPARE(folders_->currentItem()->text(), shown);
    QVERIFY(MessageBoxHook::TakeShown().isEmpty());

    // Up to the parent and down again by keyboard: the entries carry the bytes both ways.
    QTest::keyClick(folders_.get(), Qt::Key_Up);
    QTest::keyClick(folders_.get(), Qt::Key_Return);
    QCOMPARE(folders_->FolderBytes(), top);
    folders_->setCurrentItem(Entry(shown));
    QTest::keyClick(folders_.get(), Qt::Key_Return);
    QCOMPARE(folders_->FolderBytes(), folder);
    QVERIFY(MessageBoxHook::TakeShown().isEmpty());
}

void TestFolderList::unenterableFolderThrows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("lockedOut");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << "missing" << false << "Нет такого файла или папки";
    QTest::newRow("a file") << "z" << false << "Это не папка";
    QTest::newRow("no permission") << "c" << true << "Нет прав доступа";
    QTest::newRow("a link to itself")
        << "loop" << false << "Слишком много символических ссылок подряд";
}

// Run under C.UTF-8, en_US.UTF-8 and ru_RU.UTF-8: the system's own text for the cause would
// follow the locale, so the message is checked whole.
void TestFolderList::unenterableFolderThrows() {
    QFETCH(QString, name);
    QFETCH(bool, lockedOut);
    QFETCH(QString, cause);
    REQUIRE_LOCALE_OF_LC_ALL(LC_MESSAGES);
    const QString target = top_ + '/' + name;
    if (name == "loop")
        QCOMPARE(::symlink("loop", QFile::encodeName(target).constData()), 0);
    const auto unlink = qScopeGuard([&] {
        if (name == "loop")
            QFile::remove(target);
    });
    // Permissions do not stop the super-user: as root, the locked-out row is run as nobody, the
    // folders above the target opened to everyone.
    const bool asNobody = lockedOut && ::geteuid() == 0;
    if (lockedOut)
        QVERIFY(QFile::setPermissions(target, {}));
    if (asNobody) {
        for (const QString& folder : {tree_->path(), top_})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::seteuid(65534) == 0);
    }
    auto restore = qScopeGuard([&] {
        if (asNobody && ::seteuid(0) != 0)
            qFatal("cannot become root again");
        if (lockedOut)
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const QStringList before = Texts();
    try {
        folders_->SetFolder(target);
        QFAIL("no PlatformError");
    } catch (const PlatformError& error) {
        QCOMPARE(error.Message(), "Не удаётся открыть папку \"" + target + "\". " + cause);
    }
    restore.dismiss();
    if (asNobody)
        QVERIFY(::seteuid(0) == 0);
    if (lockedOut)
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(folders_->Folder(), top_);
    QCOMPARE(Texts(), before);
    QCOMPARE(QFile::decodeName(files_->FolderBytes()), top_);
}

void TestFolderList::vanishedEntryGoesToErrorReport() {
    const QStringList before = Texts();
    QVERIFY(QDir(top_ + "/c").removeRecursively());
    // The handler shows the report itself: nothing is left for the application's last net.
    QTest::failOnWarning(QRegularExpression("not accepted"));
    QTest::mouseDClick(folders_->viewport(), Qt::LeftButton, {},
                       folders_->visualItemRect(Entry("c")).center());
    const QList<MessageBoxHook::Shown> shown = MessageBoxHook::TakeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, "error");
    QCOMPARE(shown[0].caption, "Tessellon");
    QCOMPARE(shown[0].text,
             "Не удаётся открыть папку \"" + top_ + "/c\". Нет такого файла или папки.");
    QCOMPARE(folders_->Folder(), top_);
    QCOMPARE(Texts(), before);
    QCOMPARE(QFile::decodeName(files_->FolderBytes()), top_);
}

// The list goes on showing its folder while a large one is read, and a timer runs meanwhile.
void TestFolderList::windowServedWhileLargeFolderIsRead() {
    const std::unique_ptr<QTemporaryDir> large = LargeFolder();
    QVERIFY(large);
    const QStringList before = Texts();
    QStringList shownMeanwhile;
    MidRead probe(FolderList::ReadingThreadStarts, [&] { shownMeanwhile = Texts(); });
    QSignalSpy changed(folders_.get(), &FolderList::FolderChanged);
    probe.reading = true;
    folders_->SetFolder(large->path());
    probe.reading = false;
    QVERIFY2(probe.passes > 0, "no timer ran while the folder was read");
    QCOMPARE(shownMeanwhile, before);
    QCOMPARE(folders_->Folder(), large->path());
    QCOMPARE(QFile::decodeName(files_->FolderBytes()), large->path());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(folders_->count(), large->path().count('/') + 1 + LargeFolderCount);
}

void TestFolderList::listDeletedDuringReadIsLeftAlone() {
    const std::unique_ptr<QTemporaryDir> large = LargeFolder();
    QVERIFY(large);
    VerifyListDeletedDuringReadIsLeftAlone<FolderList>(large->path());
}

// A share that stops answering, even to the look at the folder's size: the window is served
// until it answers again, and then the names come in.
void TestFolderList::volumeThatStopsAnsweringHoldsNoWindow() {
    TestFsMount share({});
    if (!share.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
    QVERIFY(QDir(share.Backing()).mkdir("2009"));
    share.StopAnswering();
    int passes = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        // Some passes while nothing answers, then the share comes back.
        if (++passes == 20)
            share.Answer();
    });
    timer.start(1);
    folders_->SetFolder(share.Path());
    QVERIFY(passes >= 20);
    QCOMPARE(folders_->Folder(), share.Path());
    QCOMPARE(Texts().back(), "2009");
}

// The window closed while a folder that never answers is read: the read is left to itself, the
// list stays as it was, and nothing waits for the read.
void TestFolderList::quitDuringReadOfSilentVolume() {
    TestFsMount share({});
    if (!share.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
    share.StopAnswering();
    const QStringList before = Texts();
    bool returned = false;
    QTimer::singleShot(0, this, [&] {
        QTimer::singleShot(50, qApp, &QCoreApplication::quit);
        folders_->SetFolder(share.Path());
        returned = true;
    });
    QCoreApplication::exec();
    QVERIFY(returned);
    QCOMPARE(Texts(), before);
    QCOMPARE(QFile::decodeName(files_->FolderBytes()), top_);
}

// A folder of a few names is read without a pass of the event loop on a local volume, but not
// on a share, whose every folder read waits on its server however few names it holds: there the
// window is served meanwhile. The reading threads of folders read as large ones are held here,
// as a server that answers slowly holds them, so a window that waited quietly would run none of
// the calls posted before the change until it ended.
void TestFolderList::smallFolderOnShareServesTheWindow_data() {
    QTest::addColumn<bool>("onShare");
    QTest::addColumn<bool>("served");
    QTest::newRow("on the disk") << false << false;
    QTest::newRow("on a FUSE share") << true << true;
}

void TestFolderList::smallFolderOnShareServesTheWindow() {
    QFETCH(bool, onShare);
    QFETCH(bool, served);
    std::optional<TestFsMount> share;
    QString folder = top_ + "/b";
    if (onShare) {
        share.emplace(TestFsMount::Options{});
        if (!share->Why().isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(share->Why()));
        QVERIFY(QDir(share->Backing()).mkpath("2009/05"));
        QFile picture(share->Backing() + "/2009/p.jpg");
        QVERIFY(picture.open(QIODevice::WriteOnly));
        folder = share->Path() + "/2009";
    }
    const auto hold = [] { QThread::msleep(200); };
    FolderList::ReadingThreadStarts = hold;
    FileList::ReadingThreadStarts = hold;
    const auto noHold = qScopeGuard([] {
        FolderList::ReadingThreadStarts = nullptr;
        FileList::ReadingThreadStarts = nullptr;
    });
    bool changing = true;
    int callsDuringChange = 0;
    int callsAfter = 0;
    for (int call = 0; call < 2; ++call)
        QMetaObject::invokeMethod(
            this, [&] { ++(changing ? callsDuringChange : callsAfter); }, Qt::QueuedConnection);
    folders_->SetFolder(folder);
    changing = false;
    QCOMPARE(folders_->Folder(), folder);
    QCOMPARE(files_->Names(), QStringList{"p.jpg"});
    QCOMPARE(callsDuringChange > 0, served);
    QTRY_COMPARE(callsDuringChange + callsAfter, 2);
}

// Both lists follow the folder with no call: a file or a sub-folder made or removed there shows,
// and a folder removed or renamed leaves the lists on the nearest folder above it.
void TestFolderList::followsTheFolder_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("folder"); // where the lists end, relative to Photos
    QTest::addColumn<QStringList>("subFolders");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("file made") << "file made"
                               << "b" << QStringList() << QStringList{"p.jpg", "q.jpg"};
    QTest::newRow("file removed") << "file removed"
                                  << "b" << QStringList() << QStringList();
    QTest::newRow("sub-folder made") << "sub-folder made"
                                     << "b" << QStringList{"new"} << QStringList{"p.jpg"};
    QTest::newRow("folder removed") << "folder removed"
                                    << "" << QStringList{"A", "c"} << QStringList();
    QTest::newRow("folder renamed") << "folder renamed"
                                    << "" << QStringList{"A", "c", "d"} << QStringList();
}

void TestFolderList::followsTheFolder() {
    QFETCH(QString, change);
    QFETCH(QString, folder);
    QFETCH(QStringList, subFolders);
    QFETCH(QStringList, files);
    folders_->SetFolder(top_ + "/b");
    QCOMPARE(files_->Names(), QStringList{"p.jpg"});
    QDir b(top_ + "/b");
    if (change == "file made")
        QVERIFY(QFile(b.filePath("q.jpg")).open(QIODevice::WriteOnly));
    else if (change == "file removed")
        QVERIFY(b.remove("p.jpg"));
    else if (change == "sub-folder made")
        QVERIFY(b.mkdir("new"));
    else if (change == "folder removed")
        QVERIFY(b.removeRecursively());
    else
        QVERIFY(QDir(top_).rename("b", "d"));

    const QString expected = folder.isEmpty() ? top_ : top_ + '/' + folder;
    QStringList expectedTexts{"/"};
    expectedTexts += expected.split('/', Qt::SkipEmptyParts);
    expectedTexts += subFolders;
    // Both lists are read together; either may be the one that shows the change.
    QTRY_COMPARE(Texts(), expectedTexts);
    QTRY_COMPARE(files_->Names(), files);
    QCOMPARE(folders_->Folder(), expected);
    QCOMPARE(QFile::decodeName(files_->FolderBytes()), expected);
}

int main(int argc, char** argv) {
    ErrorReportingApplication app(argc, argv);
    app.setApplicationName("Tessellon");
    TestFolderList test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_folderlist.moc"
