// What a run asks of the windows, and what it leaves on disk when things go wrong.
#include "GalleryFixture.h"

#include "gallery/Errors.h"
#include "gallery/GalleryRun.h"
#include "gallery/PageSizes.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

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

constexpr const char* NeedsRootToMount =
    "Filling a disk needs a tmpfs of its own: run this test as root to mount one.";

// Another program takes the free space of the file system at folder, all but about leave
// bytes; its file stays.
void FillDisk(const QString& folder, off_t leave) {
    const QByteArray path = QFile::encodeName(folder + "/filler");
    const pid_t filler = ::fork();
    if (filler == 0) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string chunk(64 * 1024, 'f');
        off_t size = 0;
        for (ssize_t written; (written = ::write(fd, chunk.data(), chunk.size())) > 0;)
            size += written;
        ::_exit(fd >= 0 && ::ftruncate(fd, std::max<off_t>(0, size - leave)) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(filler, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("the filler failed");
}

QStringList PageNames(int count) {
    QStringList pages{"foto.html"};
    for (int i = 1; i < count; ++i)
        pages << QString("%1.html").arg(i, 2, 10, QChar('0'));
    return pages;
}

// "12,3": megabytes of 2^20 bytes, one decimal, as the notice gives them.
QString Megabytes(qint64 bytes, bool roundUp) {
    const qint64 tenth = 1024 * 1024 / 10;
    const qint64 tenths = bytes / tenth + (roundUp && bytes % tenth != 0 ? 1 : 0);
    return QString("%1,%2").arg(tenths / 10).arg(tenths % 10);
}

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
    void pageSizesKnownBeforeTheRun_data();
    void pageSizesKnownBeforeTheRun();
    void diskSpaceCheckedBeforeTheRun_data();
    void diskSpaceCheckedBeforeTheRun();
    void diskFullPartWayThrough();
    void fullDiskKeepsStyleSheet();
    void stoppedRunDiscardsUnfinishedPage();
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
    WriteAll(path + "/02.html", EarlierPage());

    TGallerySettings settings = Gallery(path, 3);
    RecordingHost host;
    BuildGallery(settings, host);

    QCOMPARE(host.calls, QStringList({"show 3", "set 0", "set 1",
                                      "notice Ошибка создания файла! 01.html", "hide"}));
    QVERIFY(ReadAll(path + "/foto.html").endsWith("</HTML>\r\n"));
    QCOMPARE(ReadAll(path + "/02.html"), EarlierPage());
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

// The sizes the run weighs against the free space are those of the pages it then writes.
void RunTest::pageSizesKnownBeforeTheRun_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("variant");

    QTest::newRow("one picture, defaults") << 1 << "";
    QTest::newRow("three pictures, defaults") << 3 << "";
    QTest::newRow("150 pictures, every switch turned") << 150 << "turned";
    QTest::newRow("120 pictures, texts outside the code page, odd names") << 120 << "texts";
}

void RunTest::pageSizesKnownBeforeTheRun() {
    QFETCH(int, count);
    QFETCH(QString, variant);

    QTemporaryDir folder;
    KeepWorkingFolder keep;
    TGallerySettings settings = Gallery(folder.path(), count);
    if (variant == "turned") {
        settings.LinksAtTop = false;
        settings.MakePrevNext = true;
        settings.ClickToNext = false;
        settings.LinksPerRow = 7;
        settings.UnderPhotoText.clear();
        settings.BodyAttributes.clear();
        settings.Separator = " :: ";
        WriteAll(folder.filePath("site.css"), "p{}\n");
        settings.StyleSheetPath = folder.filePath("site.css").toStdString();
    } else if (variant == "texts") {
        settings.MakePrevNext = true;
        settings.FirstPageName = "первая страница.html";
        settings.PrevText = "назад 日本";
        settings.NextText = "вперёд →";
        settings.AltText = "Дальше \"…\"";
        settings.ActiveLinkColour = "жёлтый";
        settings.Separator = "·";
        settings.LinksPerRow = 0;
        settings.Pictures[1] = "фото #1 ?.jpg";
        settings.Pictures[2] = " edge \xE9.jpg ";
        settings.Pictures[3] = "a&b<c>.jpg";
        settings.StyleSheetPath = "C:стиль.css";
        WriteAll(folder.filePath("C:стиль.css"), "p{}\n");
    }

    const std::vector<std::uintmax_t> sizes = PageSizes(settings);
    RecordingHost host;
    BuildGallery(settings, host);
    QCOMPARE(host.calls.size(), count + 3); // the run went through
    QCOMPARE(sizes.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString name =
            i == 0 ? QString::fromStdString(settings.FirstPageName) : PageNames(count)[i];
        QCOMPARE(QFileInfo(folder.filePath(name)).size(), qint64(sizes[std::size_t(i)]));
    }
}

// A gallery the disk cannot hold is refused before anything is written, with both sizes; one
// that only replaces its own earlier pages needs room for one page at a time.
void RunTest::diskSpaceCheckedBeforeTheRun_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("diskSize");
    QTest::addColumn<bool>("earlierGallery");
    QTest::addColumn<bool>("refused");

    QTest::newRow("too small for the pages") << 200 << "1200k" << false << true;
    QTest::newRow("nearly full, earlier pages replaced") << 100 << "1m" << true << false;
}

void RunTest::diskSpaceCheckedBeforeTheRun() {
    QFETCH(int, count);
    QFETCH(QString, diskSize);
    QFETCH(bool, earlierGallery);
    QFETCH(bool, refused);
    SmallDisk disk(diskSize);
    if (!disk.Mounted())
        SKIP_OR_FAIL_IN_CI(NeedsRootToMount);
    KeepWorkingFolder keep;
    const TGallerySettings settings = Gallery(disk.Path(), count);

    // The same gallery where there is room: what the pages take, in the disk's blocks.
    QTemporaryDir roomy;
    TGallerySettings reference = settings;
    reference.SourceFolder = roomy.path().toStdString();
    RecordingHost referenceHost;
    BuildGallery(reference, referenceHost);
    struct statvfs info {};
    QCOMPARE(::statvfs(QFile::encodeName(disk.Path()).constData(), &info), 0);
    const qint64 block = qint64(info.f_frsize);
    qint64 needed = 0;
    for (const QString& page : PageNames(count))
        needed += (QFileInfo(roomy.filePath(page)).size() + block - 1) / block * block;

    if (earlierGallery) {
        for (const QString& page : PageNames(count))
            QVERIFY(QFile::copy(roomy.filePath(page), disk.Path() + "/" + page));
        FillDisk(disk.Path(), 64 * 1024); // less than the pages take, more than one page
    }
    QCOMPARE(::statvfs(QFile::encodeName(disk.Path()).constData(), &info), 0);
    const qint64 free = qint64(info.f_bavail) * block;
    QCOMPARE(free < needed, true);
    const QStringList before = Files(disk.Path());

    RecordingHost host;
    host.answer = false;
    BuildGallery(settings, host);
    if (refused) {
        QCOMPARE(host.calls, QStringList{"notice Недостаточно места на диске: нужно " +
                                         Megabytes(needed, true) + " МБ, свободно " +
                                         Megabytes(free, false) + " МБ"});
        QCOMPARE(Files(disk.Path()), before);
        QVERIFY(before.isEmpty());
    } else {
        QCOMPARE(host.calls.last(),
                 QString("ask Файлы успешно обработаны! \n\rПросмотреть результат ?"));
        for (const QString& page : PageNames(count))
            QCOMPARE(ReadAll(disk.Path() + "/" + page), ReadAll(roomy.filePath(page)));
        QCOMPARE(Files(disk.Path()), before);
    }
}

// The start check passes, then another program takes the space while pages are written: the
// run ends with "Disk full", every page before the failing one is whole, the rest keep their
// earlier versions, and no temporary is left.
void RunTest::diskFullPartWayThrough() {
    SmallDisk disk("4m");
    if (!disk.Mounted())
        SKIP_OR_FAIL_IN_CI(NeedsRootToMount);
    KeepWorkingFolder keep;
    const int count = 200; // about 5.5 KB a page, 1.1 MB in all
    const int fillAt = 50;
    const TGallerySettings settings = Gallery(disk.Path(), count);

    // The same gallery where there is room, to compare the finished pages with.
    QTemporaryDir roomy;
    TGallerySettings reference = settings;
    reference.SourceFolder = roomy.path().toStdString();
    RecordingHost referenceHost;
    BuildGallery(reference, referenceHost);

    // Earlier versions of every page, which must survive unless replaced by a complete one.
    const QStringList pages = PageNames(count);
    for (const QString& page : pages)
        WriteAll(disk.Path() + "/" + page, EarlierPage());

    RecordingHost host;
    host.onPump = [&] {
        if (host.pumps == fillAt * count + 1) // page fillAt has begun
            FillDisk(disk.Path(), 24 * 1024);
    };
    try {
        BuildGallery(settings, host);
        QFAIL("the run reported success on a full disk");
    } catch (const EInOutError& failure) {
        QCOMPARE(failure.Number(), 101);
        QCOMPARE(QString(failure.what()), QString("Disk full"));
    }
    QCOMPARE(host.calls.last(), QString("hide"));
    const int failed = host.calls.size() - 3; // "show", the "set"s, "hide"
    QVERIFY2(failed >= fillAt && failed < count - 1, qPrintable(QString::number(failed)));
    for (int i = 0; i < count; ++i) {
        const QByteArray written = ReadAll(disk.Path() + "/" + pages[i]);
        if (i < failed)
            QCOMPARE(written, ReadAll(roomy.path() + "/" + pages[i]));
        else
            QCOMPARE(written, EarlierPage());
    }
    QCOMPARE(Files(disk.Path()).size(), count + 1); // the pages and the filler
    QVERIFY(HiddenEntries(disk.Path()).isEmpty());
}

// The disk fills while the style sheet is rewritten in place: the user's own style sheet
// stays as it was.
void RunTest::fullDiskKeepsStyleSheet() {
    SmallDisk disk("256k");
    if (!disk.Mounted())
        SKIP_OR_FAIL_IN_CI(NeedsRootToMount);
    KeepWorkingFolder keep;
    QByteArray sheet;
    while (sheet.size() < 40000)
        sheet += "p { color: red; }\n";
    WriteAll(disk.Path() + "/style.css", sheet);
    TGallerySettings settings = Gallery(disk.Path(), 2);
    settings.StyleSheetPath = "style.css";

    RecordingHost host;
    host.onPump = [&] {
        if (host.pumps == 1) // during the copy
            FillDisk(disk.Path(), 8 * 1024);
    };
    QVERIFY_THROWS_EXCEPTION(EInOutError, BuildGallery(settings, host));
    QCOMPARE(ReadAll(disk.Path() + "/style.css"), sheet);
    QVERIFY(HiddenEntries(disk.Path()).isEmpty());
    QCOMPARE(host.calls, QStringList({"show 2", "hide"}));
    QCOMPARE(Files(disk.Path()), QStringList({"filler", "style.css"}));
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

QTEST_APPLESS_MAIN(RunTest)
#include "tst_run.moc"
