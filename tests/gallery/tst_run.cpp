// What a run asks of the windows, and what it leaves on disk when things go wrong.
#include "GalleryFixture.h"

#include "gallery/Errors.h"
#include "gallery/GalleryRun.h"
#include "gallery/ReplacingFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/mount.h>

namespace {

TGallerySettings Gallery(const QString& folder, int count) {
    TGallerySettings settings;
    settings.SourceFolder = folder.toStdString();
    for (int i = 0; i < count; ++i)
        settings.Pictures.push_back(QString("p%1.jpg").arg(i, 4, 10, QChar('0')).toStdString());
    return settings;
}

QStringList Files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A small file system of its own, so the disk can be filled for real.
class SmallDisk {
public:
    explicit SmallDisk(const QString& size) {
        if (::geteuid() != 0)
            return;
        const QByteArray options = "size=" + size.toLatin1();
        mounted_ = ::mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", 0,
                           options.constData()) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(dir_.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// Runs an outside tool; returns its error output, or an empty text when it succeeded.
QString Failed(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return program + " did not finish";
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    return program + ": " + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

// An XFS file system in an image file on a loop device: it can be shut down as a power cut
// does and mounted again, its log replayed. Needs root and xfsprogs.
class XfsDisk {
public:
    // Empty when the disk is mounted, else why not.
    QString Mount() {
        if (::geteuid() != 0)
            return "a power cut on a disk of its own needs root (mount, xfs_io -x)";
        for (const char* tool : {"mkfs.xfs", "xfs_io"})
            if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty())
                return QString(tool) + " is missing: tools/install-deps.sh installs xfsprogs";
        image_ = dir_.filePath("xfs.img");
        mountPoint_ = dir_.filePath("mnt");
        QDir(dir_.path()).mkdir("mnt");
        QFile image(image_);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(320 * 1024 * 1024))
            return "cannot make the image file";
        image.close();
        if (QString failure = Failed("mkfs.xfs", {"-q", image_}); !failure.isEmpty())
            return failure;
        return Remount();
    }
    // Mounts the image (again), replaying its log.
    QString Remount() {
        if (QString failure = Failed("mount", {"-o", "loop", image_, mountPoint_});
            !failure.isEmpty())
            return failure;
        mounted_ = true;
        return {};
    }
    QString Unmount() {
        mounted_ = false;
        return Failed("umount", {mountPoint_});
    }
    // The file system stops at once, as at a power cut: what is not on the disk is lost.
    // flushLog first writes the log from memory, so the names given reach the disk while
    // data that was never written does not: the harshest cut for a file put in place early.
    QString PowerCut(bool flushLog) {
        return Failed("xfs_io", {"-x", "-c", flushLog ? "shutdown -f" : "shutdown", mountPoint_});
    }
    ~XfsDisk() {
        if (mounted_)
            Unmount();
    }
    QString Path() const { return mountPoint_; }

private:
    QTemporaryDir dir_;
    QString image_;
    QString mountPoint_;
    bool mounted_ = false;
};

} // namespace

class RunTest : public QObject {
    Q_OBJECT

private slots:
    void hostCalls_data();
    void hostCalls();
    void emptyPictureList();
    void refusedBeforeStart_data();
    void refusedBeforeStart();
    void failures_data();
    void failures();
    void pageThatCannotBeCreatedEndsTheRun();
    void styleSheetInPictureFolderIsRewritten();
    void diskFullPartWayThrough();
    void fullDiskKeepsStyleSheet();
    void stoppedRunDiscardsUnfinishedPage();
    void powerCut_data();
    void powerCut();
};

void RunTest::hostCalls_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("expected");

    const QString ask = "ask Файлы успешно обработаны! \n\rПросмотреть результат ?";
    QTest::newRow("three, No") << 3 << false
                               << QStringList{"show 3", "set 0", "set 1", "set 2", "hide", ask};
    QTest::newRow("three, Yes") << 3 << true
                                << QStringList{"show 3", "set 0", "set 1",         "set 2",
                                               "hide",   ask,     "open foto.html"};
    QTest::newRow("one, Yes") << 1 << true
                              << QStringList{"show 1", "set 0", "hide", ask, "open foto.html"};
}

void RunTest::hostCalls() {
    QFETCH(int, count);
    QFETCH(bool, answer);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    KeepWorkingFolder keep;
    RecordingHost host;
    host.answer = answer;
    BuildGallery(Gallery(folder.path(), count), host);

    QCOMPARE(host.calls, expected);
    QCOMPARE(host.pumps, count * count); // one per strip entry, N entries on each of N pages
    QCOMPARE(QDir::currentPath(), QDir(folder.path()).canonicalPath());
}

void RunTest::emptyPictureList() {
    QTemporaryDir folder;
    KeepWorkingFolder keep;
    const QString before = QDir::currentPath();
    RecordingHost host;
    BuildGallery(Gallery(folder.path(), 0), host);

    QCOMPARE(host.calls, QStringList{"notice Выбранная директория пуста!"});
    QCOMPARE(QDir::currentPath(), before);
    QVERIFY(Files(folder.path()).isEmpty());
}

void RunTest::refusedBeforeStart_data() {
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<QString>("notice");

    QTest::newRow("first page named like page 2")
        << "01.html"
        << ""
        << "Имя первого файла совпадает с именем другой страницы галереи: 01.html";
    QTest::newRow("first page named like a photo")
        << "p0001.jpg"
        << ""
        << "Файл является фотографией галереи и не будет перезаписан: p0001.jpg";
    QTest::newRow("style-sheet copy named like a photo, other case")
        << "foto.html"
        << "/elsewhere/P0002.JPEG"
        << "Файл является фотографией галереи и не будет перезаписан: P0002.JPEG";
}

void RunTest::refusedBeforeStart() {
    QFETCH(QString, firstPage);
    QFETCH(QString, styleSheet);
    QFETCH(QString, notice);

    QTemporaryDir folder;
    KeepWorkingFolder keep;
    TGallerySettings settings = Gallery(folder.path(), 3);
    settings.Pictures.push_back("P0002.JPEG");
    settings.FirstPageName = firstPage.toStdString();
    settings.StyleSheetPath = styleSheet.toStdString();
    const QByteArray photo("\xFF\xD8\xFF\xE0 not really a JPEG");
    for (const std::string& picture : settings.Pictures)
        WriteAll(folder.filePath(QString::fromStdString(picture)), photo);

    RecordingHost host;
    BuildGallery(settings, host);

    QCOMPARE(host.calls, QStringList{"notice " + notice});
    QCOMPARE(Files(folder.path()),
             QStringList({"P0002.JPEG", "p0000.jpg", "p0001.jpg", "p0002.jpg"}));
    for (const std::string& picture : settings.Pictures)
        QCOMPARE(ReadAll(folder.filePath(QString::fromStdString(picture))), photo);
}

void RunTest::failures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");

    QTest::newRow("style sheet missing")
        << "style sheet missing"
        << "Cannot open file \"%1/none.css\". No such file or directory";
    QTest::newRow("style sheet is a folder") << "style sheet is a folder"
                                             << "Cannot open file \"%1/sub\". Is a directory";
    QTest::newRow("style-sheet copy in the way")
        << "style-sheet copy in the way"
        << "Cannot create file \"%1/site.css\". Is a directory";
    QTest::newRow("picture folder missing") << "picture folder missing"
                                            << "File not found";
    QTest::newRow("picture folder is a file") << "picture folder is a file"
                                              << "Invalid filename";
}

void RunTest::failures() {
    QFETCH(QString, fault);
    QFETCH(QString, message);

    QTemporaryDir folder;
    KeepWorkingFolder keep;
    const QString path = QDir(folder.path()).canonicalPath();
    TGallerySettings settings = Gallery(path, 3);
    if (fault == "style sheet missing") {
        settings.StyleSheetPath = "none.css";
    } else if (fault == "style sheet is a folder") {
        QDir(path).mkdir("sub");
        settings.StyleSheetPath = "sub";
    } else if (fault == "style-sheet copy in the way") {
        QDir(path).mkpath("css");
        WriteAll(path + "/css/site.css", "a{}");
        QDir(path).mkdir("site.css"); // where the copy should go
        settings.StyleSheetPath = "css/site.css";
    } else if (fault == "picture folder missing") {
        settings.SourceFolder = (path + "/gone").toStdString();
    } else if (fault == "picture folder is a file") {
        WriteAll(path + "/file", "x");
        settings.SourceFolder = (path + "/file").toStdString();
    }

    RecordingHost host;
    try {
        BuildGallery(settings, host);
        QFAIL("the run reported success");
    } catch (const std::exception& failure) {
        QCOMPARE(QString::fromUtf8(failure.what()), QString(message).replace("%1", path));
    }
    QCOMPARE(host.calls, QStringList({"show 3", "hide"}));
    QVERIFY(Files(path).filter(".html").isEmpty());
    QVERIFY(HiddenEntries(path).isEmpty());
}

void RunTest::pageThatCannotBeCreatedEndsTheRun() {
    QTemporaryDir folder;
    KeepWorkingFolder keep;
    const QString path = folder.path();
    QDir(path).mkdir("01.html"); // in the way of the second page
    WriteAll(path + "/02.html", "earlier page");

    TGallerySettings settings = Gallery(path, 3);
    RecordingHost host;
    BuildGallery(settings, host);

    QCOMPARE(host.calls, QStringList({"show 3", "set 0", "set 1",
                                      "notice Ошибка создания файла! 01.html", "hide"}));
    QVERIFY(ReadAll(path + "/foto.html").endsWith("</HTML>\r\n"));
    QCOMPARE(ReadAll(path + "/02.html"), QByteArray("earlier page"));
    QVERIFY(HiddenEntries(path).isEmpty());

    // An empty first-page name cannot be created either.
    settings.FirstPageName.clear();
    RecordingHost second;
    BuildGallery(settings, second);
    QCOMPARE(second.calls,
             QStringList({"show 3", "set 0", "notice Ошибка создания файла! ", "hide"}));
}

void RunTest::styleSheetInPictureFolderIsRewritten() {
    QTemporaryDir folder;
    KeepWorkingFolder keep;
    WriteAll(folder.filePath("style.css"), "a{}\nb{}");
    TGallerySettings settings = Gallery(folder.path(), 1);
    settings.StyleSheetPath = "style.css"; // relative: read from the picture folder
    RecordingHost host;
    BuildGallery(settings, host);

    QCOMPARE(ReadAll(folder.filePath("style.css")), QByteArray("a{}\r\nb{}"));
    QVERIFY(ReadAll(folder.filePath("foto.html")).contains("href=\"style.css\""));
}

void RunTest::diskFullPartWayThrough() {
    SmallDisk disk("1200k");
    if (!disk.Mounted())
        QSKIP("Filling a disk needs a tmpfs of its own: run this test as root to mount one.");
    KeepWorkingFolder keep;
    const int count = 200; // about 5.5 KB a page, 1.1 MB in all
    const TGallerySettings settings = Gallery(disk.Path(), count);

    // The same gallery where there is room, to compare the finished pages with.
    QTemporaryDir roomy;
    TGallerySettings reference = settings;
    reference.SourceFolder = roomy.path().toStdString();
    RecordingHost referenceHost;
    BuildGallery(reference, referenceHost);

    // Earlier versions of every page, which must survive unless replaced by a complete one.
    QStringList pages{"foto.html"};
    for (int i = 1; i < count; ++i)
        pages << QString("%1.html").arg(i, 2, 10, QChar('0'));
    for (const QString& page : pages)
        WriteAll(disk.Path() + "/" + page, "earlier");

    RecordingHost host;
    try {
        BuildGallery(settings, host);
        QFAIL("the run reported success on a full disk");
    } catch (const EInOutError& failure) {
        QCOMPARE(failure.Number(), 101);
        QCOMPARE(QString(failure.what()), QString("Disk full"));
    }
    QCOMPARE(host.calls.last(), QString("hide"));
    const int failed = host.calls.size() - 3; // "show", the "set"s, "hide"
    QVERIFY2(failed > 0 && failed < count - 1, qPrintable(QString::number(failed)));
    for (int i = 0; i < count; ++i) {
        const QByteArray written = ReadAll(disk.Path() + "/" + pages[i]);
        if (i < failed)
            QCOMPARE(written, ReadAll(roomy.path() + "/" + pages[i]));
        else
            QCOMPARE(written, QByteArray("earlier"));
    }
    QVERIFY(HiddenEntries(disk.Path()).isEmpty());
}

void RunTest::fullDiskKeepsStyleSheet() {
    SmallDisk disk("64k");
    if (!disk.Mounted())
        QSKIP("Filling a disk needs a tmpfs of its own: run this test as root to mount one.");
    KeepWorkingFolder keep;
    QByteArray sheet;
    while (sheet.size() < 40000)
        sheet += "p { color: red; }\n";
    WriteAll(disk.Path() + "/style.css", sheet);
    TGallerySettings settings = Gallery(disk.Path(), 2);
    settings.StyleSheetPath = "style.css";

    RecordingHost host;
    QVERIFY_THROWS_EXCEPTION(EInOutError, BuildGallery(settings, host));
    QCOMPARE(ReadAll(disk.Path() + "/style.css"), sheet);
    QVERIFY(HiddenEntries(disk.Path()).isEmpty());
    QCOMPARE(host.calls, QStringList({"show 2", "hide"}));
}

void RunTest::stoppedRunDiscardsUnfinishedPage() {
    QTemporaryDir folder;
    KeepWorkingFolder keep;
    RecordingHost host;
    host.onPump = [&host] {
        if (host.pumps == 5) // second entry of the second page's strip
            throw ERunStopped();
    };
    QVERIFY_THROWS_EXCEPTION(ERunStopped, BuildGallery(Gallery(folder.path(), 4), host));

    QCOMPARE(host.calls, QStringList({"show 4", "set 0", "set 1", "hide"}));
    QCOMPARE(Files(folder.path()), QStringList{"foto.html"});
    QVERIFY(ReadAll(folder.filePath("foto.html")).endsWith("</HTML>\r\n"));
}

void RunTest::powerCut_data() {
    QTest::addColumn<bool>("flushLog");
    QTest::addColumn<int>("cutAtPump"); // 0: after the second run
    // 300 pages: one batch of pages has taken its names when the power goes during the run,
    // the next is waiting for them.
    const int pages = 300;
    const int cut = pages * (static_cast<int>(ReplacingFile::MaxWaiting) + 10);
    QTest::newRow("after the run, log flushed") << true << 0;
    QTest::newRow("after the run, log lost") << false << 0;
    QTest::newRow("during the run, log flushed") << true << cut;
    QTest::newRow("during the run, log lost") << false << cut;
}

// Two runs, the second replacing the pages of the first and rewriting the user's style sheet
// in place; then the power goes. Every page and the style sheet are whole afterwards: the
// second run's after it has reported success, else each the old or the new version.
void RunTest::powerCut() {
    QFETCH(bool, flushLog);
    QFETCH(int, cutAtPump);
    XfsDisk disk;
    if (const QString why = disk.Mount(); !why.isEmpty()) {
        if (qgetenv("CI") == "true")
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }
    KeepWorkingFolder keep;
    const QString saved = QDir::currentPath();
    const int count = 300;
    const QString pics = disk.Path() + "/pics";
    QVERIFY(QDir(disk.Path()).mkdir("pics"));
    TGallerySettings first = Gallery(pics, count);
    first.StyleSheetPath = "style.css";
    first.UnderPhotoText = "first";
    TGallerySettings second = first;
    second.UnderPhotoText = "second";

    // What the pages of either run hold, from runs in a folder of their own.
    QTemporaryDir roomy;
    auto pagesOf = [&roomy](TGallerySettings settings) {
        settings.SourceFolder = roomy.path().toStdString();
        WriteAll(roomy.filePath("style.css"), "p{}\n");
        RecordingHost host;
        BuildGallery(settings, host);
        QMap<QString, QByteArray> pages;
        for (const QString& page : QDir(roomy.path()).entryList({"*.html"}, QDir::Files))
            pages.insert(page, ReadAll(roomy.filePath(page)));
        return pages;
    };
    const QMap<QString, QByteArray> firstPages = pagesOf(first);
    const QMap<QString, QByteArray> secondPages = pagesOf(second);
    QCOMPARE(firstPages.size(), count);

    QByteArray sheet;
    while (sheet.size() < 20000)
        sheet += "p { color: red; }\n";
    WriteAll(pics + "/style.css", sheet);
    RecordingHost firstHost;
    BuildGallery(first, firstHost);
    // The user edits the style sheet, saved safely, and builds again.
    const QByteArray edited = sheet.replace("red", "blue");
    WriteAll(pics + "/style.css", edited);
    {
        const int fd = ::open(QFile::encodeName(pics + "/style.css").constData(), O_RDONLY);
        QVERIFY(fd >= 0 && ::fsync(fd) == 0);
        ::close(fd);
    }
    RecordingHost secondHost;
    QString cutFailure;
    secondHost.onPump = [&] {
        if (secondHost.pumps == cutAtPump)
            cutFailure = disk.PowerCut(flushLog);
    };
    bool finished = true;
    try {
        BuildGallery(second, secondHost);
    } catch (const EInOutError&) {
        finished = false; // the disk went away under the run
    }
    QDir::setCurrent(saved); // off the disk, which must be unmounted
    if (cutAtPump == 0)
        cutFailure = disk.PowerCut(flushLog);
    QCOMPARE(cutFailure, QString());
    QCOMPARE(finished, cutAtPump == 0);
    QCOMPARE(disk.Unmount(), QString());
    QCOMPARE(disk.Remount(), QString());

    const QByteArray editedCopy = QByteArray(edited).replace("\n", "\r\n");
    const QByteArray sheetNow = ReadAll(pics + "/style.css");
    if (finished)
        QVERIFY2(sheetNow == editedCopy, sheetNow.left(40).constData());
    else
        QVERIFY2(sheetNow == edited || sheetNow == editedCopy, sheetNow.left(40).constData());
    int replaced = 0;
    for (auto page = firstPages.cbegin(); page != firstPages.cend(); ++page) {
        const QByteArray now = ReadAll(pics + "/" + page.key());
        const bool isNew = now == secondPages[page.key()];
        QVERIFY2(isNew || (!finished && now == page.value()),
                 qPrintable(page.key() + ": " + QString::number(now.size()) + " bytes"));
        replaced += isNew;
    }
    qInfo("%d of %d pages replaced before the cut", replaced, count);
}

QTEST_APPLESS_MAIN(RunTest)
#include "tst_run.moc"
