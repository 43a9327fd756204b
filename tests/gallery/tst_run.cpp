// What a run asks of the windows, and what it leaves on disk when things go wrong.
#include "../ImageVolume.h"
#include "../TestFsMount.h"
#include "GalleryFixture.h"
#include "XfsDisk.h"

#include "gallery/base/Errors.h"
#include "gallery/files/ReplacingFile.h"
#include "gallery/pages/OverviewPage.h"
#include "gallery/pages/PageCaptions.h"
#include "gallery/pages/PageSizes.h"
#include "gallery/photos/PhotoDescriptions.h"
#include "gallery/run/GalleryRun.h"

#include <QTemporaryDir>
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>

#include <QRegularExpression>

#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

Q_DECLARE_METATYPE(ImageVolume::Kind)

namespace {

TGallerySettings Gallery(const QString& folder, int count) {
    TGallerySettings settings;
    settings.SourceFolder = folder.toStdString();
    for (int i = 0; i < count; ++i)
        settings.Pictures.push_back(QString("p%1.jpg").arg(i, 4, 10, QChar('0')).toStdString());
    return settings;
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

// Builds the gallery of settings in folder instead, where there is room, for comparison.
void BuildElsewhere(const TGallerySettings& settings, const QString& folder) {
    TGallerySettings elsewhere = settings;
    elsewhere.SourceFolder = folder.toStdString();
    RecordingHost host;
    BuildGallery(elsewhere, host);
}

// Three pictures in folder and a style sheet from sheetFolder that takes four buffers to copy.
TGallerySettings GalleryWithLongSheet(const QString& folder, const QString& sheetFolder) {
    WriteAll(sheetFolder + "/style.css", QByteArray(3 * 65536 + 1, 'a'));
    TGallerySettings settings = Gallery(folder, 3);
    settings.StyleSheetPath = (sheetFolder + "/style.css").toStdString();
    return settings;
}

// True at the pumps while page index is written: the progress was set to it last.
bool AtPage(const RecordingHost& host, int index) {
    return !host.calls.isEmpty() && host.calls.last() == QString("set %1").arg(index);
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
    void spaceJudgedOnRealVolumes_data();
    void spaceJudgedOnRealVolumes();
    void diskFillsDuringTheRun_data();
    void diskFillsDuringTheRun();
    void pumpsInEveryPhase();
    void windowServedWhileTheFolderIsListed();
    void stopInEveryPhase_data();
    void stopInEveryPhase();
    void stopWhilePagesTakeTheirNames();
    void powerCut_data();
    void powerCut();
    void bytesOnTheDiskBeforeTheirNames_data();
    void bytesOnTheDiskBeforeTheirNames();
    void nameTakenJustBeforeTheRename();
};

void RunTest::hostCalls_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("expected");

    const QString ask = Question;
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
    QCOMPARE(QDir::currentPath(), QDir(folder.path()).canonicalPath());
}

// The windows are offered a pump in every phase: the checks before the progress window, the
// sweep and the style-sheet copy before the first page (once per buffer of the sheet), and
// within each page. The offers are counted by the host call they follow.
void RunTest::pumpsInEveryPhase() {
    QTemporaryDir folder;
    QTemporaryDir sheetFolder;
    KeepWorkingFolder keep;
    const TGallerySettings settings = GalleryWithLongSheet(folder.path(), sheetFolder.path());
    RecordingHost host;
    QMap<QString, int> pumpsAfter;
    host.onPump = [&] { ++pumpsAfter[host.calls.isEmpty() ? "" : host.calls.last()]; };
    BuildGallery(settings, host);

    QCOMPARE(pumpsAfter.keys(), QStringList({"", "set 0", "set 1", "set 2", "show 3"}));
    QVERIFY(pumpsAfter["show 3"] >= 4);
}

// The checks read the whole picture folder before the progress window shows; a folder of
// 20,000 files keeps the window waiting unless it is served while the names come in. The
// listing is the one handle of the folder open for reading (the folder is held otherwise by a
// handle that cannot read).
void RunTest::windowServedWhileTheFolderIsListed() {
    QTemporaryDir folder;
    KeepWorkingFolder keep;
    const QString path = QDir(folder.path()).canonicalPath();
    for (int i = 0; i < 20000; ++i) {
        const QByteArray name =
            QFile::encodeName(path + QString("/n%1.txt").arg(i, 5, 10, QChar('0')));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    const auto listing = [&path] {
        const QDir fds("/proc/self/fd");
        const auto all = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
        for (const QString& fd : fds.entryList(all)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) != path)
                continue;
            const QByteArray info = ReadAll("/proc/self/fdinfo/" + fd);
            const QRegularExpressionMatch flags =
                QRegularExpression("flags:\\s*([0-7]+)").match(QString::fromLatin1(info));
            if (flags.hasMatch() && (flags.captured(1).toUInt(nullptr, 8) & O_PATH) == 0)
                return true;
        }
        return false;
    };
    RecordingHost host;
    int whileListing = 0;
    host.onPump = [&] {
        if (host.calls.isEmpty() && listing())
            ++whileListing;
    };
    BuildGallery(Gallery(path, 1), host);

    QCOMPARE(host.calls.last(), Question);
    // Every few hundred names, not once for the lot.
    QVERIFY2(whileListing >= 20, qPrintable(QString::number(whileListing)));
}

// A host ends the run from a pump in whatever phase it comes: nothing unfinished is left, the
// page written before stays, and the progress window is hidden once it was shown.
void RunTest::stopInEveryPhase_data() {
    QTest::addColumn<QString>("after"); // the host call the stopping pump follows
    QTest::addColumn<int>("pump");      // which pump after it stops the run
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("written");

    QTest::newRow("during the checks") << "" << 2 << QStringList() << QStringList();
    QTest::newRow("during the sweep")
        << "show 3" << 1 << QStringList({"show 3", "hide"}) << QStringList();
    // The sweep meets "." and ".." first; the sheet takes four buffers.
    QTest::newRow("during the style-sheet copy")
        << "show 3" << 5 << QStringList({"show 3", "hide"}) << QStringList();
    QTest::newRow("during the second page")
        << "set 1" << 1 << QStringList({"show 3", "set 0", "set 1", "hide"})
        << QStringList{"foto.html", "style.css"};
}

void RunTest::stopInEveryPhase() {
    QFETCH(QString, after);
    QFETCH(int, pump);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, written);

    QTemporaryDir folder;
    QTemporaryDir sheetFolder;
    KeepWorkingFolder keep;
    const TGallerySettings settings = GalleryWithLongSheet(folder.path(), sheetFolder.path());
    RecordingHost host;
    int pumpsAfterIt = 0;
    host.onPump = [&] {
        if ((host.calls.isEmpty() ? "" : host.calls.last()) == after && ++pumpsAfterIt == pump)
            throw ERunStopped();
    };
    QVERIFY_THROWS_EXCEPTION(ERunStopped, BuildGallery(settings, host));

    QCOMPARE(host.calls, calls);
    QCOMPARE(Files(folder.path()), written);
    if (written.contains("foto.html"))
        QVERIFY(ReadAll(folder.filePath("foto.html")).endsWith("</HTML>\r\n"));
}

// Finished pages take their names a batch at a time, with pumps between; a stop there leaves the
// pages named so far whole and drops the rest of the batch, and nothing hidden stays behind.
void RunTest::stopWhilePagesTakeTheirNames() {
    QTemporaryDir folder;
    KeepWorkingFolder keep;
    const int batch = static_cast<int>(ReplacingFile::MaxWaiting);
    RecordingHost host;
    int pumpsAtLastOfBatch = 0;
    host.onPump = [&] {
        // The first comes within the page, the second once 32 pages of the batch have names.
        if (AtPage(host, batch - 1) && ++pumpsAtLastOfBatch == 2)
            throw ERunStopped();
    };
    QVERIFY_THROWS_EXCEPTION(ERunStopped, BuildGallery(Gallery(folder.path(), batch + 44), host));

    QCOMPARE(host.calls.last(), QString("hide"));
    QStringList named{"foto.html"};
    for (int index = 1; index < 32; ++index)
        named << QString("%1.html").arg(index, 2, 10, QChar('0'));
    named.sort();
    QCOMPARE(Files(folder.path()), named);
    for (const QString& page : named)
        QVERIFY2(ReadAll(folder.filePath(page)).endsWith("</HTML>\r\n"), qPrintable(page));
    QCOMPARE(HiddenEntries(folder.path()), QStringList{});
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
    QTest::addColumn<QString>("gone"); // a listed photo removed before the run

    QTest::newRow("first page named like page 2")
        << "01.html"
        << ""
        << "Имя первого файла совпадает с именем другой страницы галереи: 01.html"
        << "";
    QTest::newRow("first page named like a photo")
        << "p0001.jpg"
        << ""
        << "Файл является фотографией галереи и не будет перезаписан: p0001.jpg"
        << "";
    QTest::newRow("style-sheet copy named like a photo, other case")
        << "foto.html"
        << "/elsewhere/P0002.JPEG"
        << "Файл является фотографией галереи и не будет перезаписан: P0002.JPEG"
        << "";
    // No page is there yet, and the listed photo under the first page's name is gone too.
    QTest::newRow("first page named like a listed photo since removed")
        << "p0001.jpg"
        << ""
        << "Файл является фотографией галереи и не будет перезаписан: p0001.jpg"
        << "p0001.jpg";
}

void RunTest::refusedBeforeStart() {
    QFETCH(QString, firstPage);
    QFETCH(QString, styleSheet);
    QFETCH(QString, notice);
    QFETCH(QString, gone);

    QTemporaryDir folder;
    KeepWorkingFolder keep;
    TGallerySettings settings = Gallery(folder.path(), 3);
    settings.Pictures.push_back("P0002.JPEG");
    settings.FirstPageName = firstPage.toStdString();
    settings.StyleSheetPath = styleSheet.toStdString();
    const QByteArray photo("\xFF\xD8\xFF\xE0 not really a JPEG");
    for (const std::string& picture : settings.Pictures)
        WriteAll(folder.filePath(QString::fromStdString(picture)), photo);
    QStringList pictures{"P0002.JPEG", "p0000.jpg", "p0001.jpg", "p0002.jpg"};
    if (!gone.isEmpty()) {
        QVERIFY(QFile::remove(folder.filePath(gone)));
        pictures.removeOne(gone);
    }

    RecordingHost host;
    BuildGallery(settings, host);

    QCOMPARE(host.calls, QStringList{"notice " + notice});
    QCOMPARE(Files(folder.path()), pictures);
    for (const QString& picture : pictures)
        QCOMPARE(ReadAll(folder.filePath(picture)), photo);
}

void RunTest::failures_data() {
    QTest::addColumn<GallerySetup>("setup");
    QTest::addColumn<QString>("message"); // %1: the picture folder

    QTest::newRow("style sheet missing")
        << GallerySetup([](TGallerySettings& settings, const QString&) {
               settings.StyleSheetPath = "none.css";
           })
        << "Cannot open file \"%1/none.css\". No such file or directory";
    QTest::newRow("style sheet is a folder")
        << GallerySetup([](TGallerySettings& settings, const QString& folder) {
               QDir(folder).mkdir("sub");
               settings.StyleSheetPath = "sub";
           })
        << "Cannot open file \"%1/sub\". Is a directory";
    QTest::newRow("style-sheet copy in the way")
        << GallerySetup([](TGallerySettings& settings, const QString& folder) {
               QDir(folder).mkpath("css");
               WriteAll(folder + "/css/site.css", "a{}");
               QDir(folder).mkdir("site.css"); // where the copy should go
               settings.StyleSheetPath = "css/site.css";
           })
        << "Cannot create file \"%1/site.css\". Is a directory";
    QTest::newRow("picture folder missing")
        << GallerySetup([](TGallerySettings& settings, const QString& folder) {
               settings.SourceFolder = (folder + "/gone").toStdString();
           })
        << "File not found";
    QTest::newRow("picture folder is a file")
        << GallerySetup([](TGallerySettings& settings, const QString& folder) {
               WriteAll(folder + "/file", "x");
               settings.SourceFolder = (folder + "/file").toStdString();
           })
        << "Invalid filename";
}

void RunTest::failures() {
    QFETCH(GallerySetup, setup);
    QFETCH(QString, message);

    QTemporaryDir folder;
    KeepWorkingFolder keep;
    const QString path = QDir(folder.path()).canonicalPath();
    TGallerySettings settings = Gallery(path, 3);
    setup(settings, path);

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
    // The pages before it are in place by the time the user reads the notice.
    QByteArray firstWhenTold;
    host.onNotice = [&] { firstWhenTold = ReadAll(path + "/foto.html"); };
    BuildGallery(settings, host);

    QCOMPARE(host.calls, QStringList({"show 3", "set 0", "set 1",
                                      "notice Ошибка создания файла! 01.html", "hide"}));
    QVERIFY(firstWhenTold.endsWith("</HTML>\r\n"));
    QVERIFY(ReadAll(path + "/foto.html").endsWith("</HTML>\r\n"));
    QCOMPARE(ReadAll(path + "/02.html"), EarlierPage());
    QVERIFY(HiddenEntries(path).isEmpty());

    // An empty first-page name could not be created either: it is refused before the
    // progress window, with a notice that says what is missing.
    settings.FirstPageName.clear();
    const QByteArray first = ReadAll(path + "/foto.html");
    RecordingHost second;
    BuildGallery(settings, second);
    QCOMPARE(second.calls,
             QStringList({"notice Имя первого файла не задано: первой странице галереи нужно "
                          "имя."}));
    QCOMPARE(ReadAll(path + "/foto.html"), first);
    QCOMPARE(ReadAll(path + "/02.html"), EarlierPage());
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
    QTest::addColumn<GallerySetup>("setup");

    const GallerySetup defaults = [](TGallerySettings&, const QString&) {};
    const GallerySetup everySwitchTurned = [](TGallerySettings& settings, const QString& folder) {
        settings.LinksAtTop = false;
        settings.MakePrevNext = true;
        settings.ClickToNext = false;
        settings.LinksPerRow = 7;
        settings.UnderPhotoText.clear();
        settings.BodyAttributes.clear();
        settings.Separator = " :: ";
        WriteAll(folder + "/site.css", "p{}\n");
        settings.StyleSheetPath = (folder + "/site.css").toStdString();
    };
    const GallerySetup oddTexts = [](TGallerySettings& settings, const QString& folder) {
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
        WriteAll(folder + "/C:стиль.css", "p{}\n");
    };
    QTest::newRow("one picture, defaults") << 1 << defaults;
    QTest::newRow("three pictures, defaults") << 3 << defaults;
    QTest::newRow("150 pictures, every switch turned") << 150 << everySwitchTurned;
    QTest::newRow("120 pictures, texts outside the code page, odd names") << 120 << oddTexts;
    // Each page's own title and description, of every length up to past the cut.
    const GallerySetup captions = [](TGallerySettings& settings, const QString& folder) {
        settings.CaptionsFromDescriptions = true;
        settings.LinksAtTop = false;
        for (std::size_t i = 0; i < settings.Pictures.size(); i += 2)
            WriteAll(folder + "/" + QString::fromStdString(settings.Pictures[i]) + ".txt",
                     QString("Фото <%1> & 日本\n").repeated(int(i) * 7).toUtf8());
    };
    QTest::newRow("120 pictures, captions from their descriptions") << 120 << captions;
    QTest::newRow("three pictures, overview")
        << 3 << GallerySetup([](TGallerySettings& settings, const QString&) {
               settings.MakeOverview = true;
           });
    QTest::newRow("120 pictures, odd names, every switch turned, overview")
        << 120
        << GallerySetup(
               [oddTexts, everySwitchTurned](TGallerySettings& settings, const QString& folder) {
                   everySwitchTurned(settings, folder);
                   oddTexts(settings, folder);
                   settings.MakeOverview = true;
               });
}

void RunTest::pageSizesKnownBeforeTheRun() {
    QFETCH(int, count);
    QFETCH(GallerySetup, setup);

    QTemporaryDir folder;
    KeepWorkingFolder keep;
    TGallerySettings settings = Gallery(folder.path(), count);
    setup(settings, folder.path());

    std::vector<PageCaption> captions;
    if (settings.CaptionsFromDescriptions)
        captions =
            PageCaptions(settings, PhotoDescriptions(settings.SourceFolder, settings.Pictures));
    const std::vector<std::uintmax_t> sizes =
        PageSizes(settings, {}, settings.CaptionsFromDescriptions ? &captions : nullptr);
    RecordingHost host;
    BuildGallery(settings, host);
    // The run went through: with the overview, its thumbnails take steps of the bar first.
    if (settings.MakeOverview)
        QCOMPARE(host.calls.first(), QString("show %1").arg(2 * count));
    else
        QCOMPARE(host.calls.size(), count + 3);
    QCOMPARE(host.calls.last(), Question);
    QCOMPARE(sizes.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString name =
            i == 0 ? QString::fromStdString(settings.FirstPageName) : PageNames(count)[i];
        QCOMPARE(QFileInfo(folder.filePath(name)).size(), qint64(sizes[std::size_t(i)]));
    }
    // Each cell counted with the longest name it may show: here, photos without a picture get
    // no thumbnail, whose name is counted, or shown themselves where their name is longer (a
    // blank at its end escaped).
    if (settings.MakeOverview) {
        const qint64 size = QFileInfo(folder.filePath("index.html")).size();
        const auto bound = qint64(OverviewSize(settings));
        QVERIFY2(size <= bound, qPrintable(QString("%1 > %2").arg(size).arg(bound)));
        QVERIFY(bound - size <= count * QByteArray("web/.thumb.jpg").size());
    }
}

// A gallery the disk cannot hold is refused before anything is written, with both sizes; one
// that replaces its own earlier pages needs room for each batch of new pages beside the old ones.
void RunTest::diskSpaceCheckedBeforeTheRun_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("diskSize");
    QTest::addColumn<bool>("earlierGallery");
    QTest::addColumn<bool>("linked"); // each earlier page has a second name as well
    QTest::addColumn<int>("roomFor"); // the new pages the free space holds; 0: about 64 KiB
    QTest::addColumn<bool>("refused");
    // What the notice says is free, in MB of 2^20 bytes rounded down: the 1200 KiB of an empty
    // tmpfs, the 64 KiB left, or the blocks of the 278 pages left.
    QTest::addColumn<QString>("free");

    QTest::newRow("too small for the pages")
        << 200 << "1200k" << false << false << 0 << true << "1,1";
    // Replaced pages give their room back a batch at a time, once the batch is on the disk: a
    // gallery of one batch needs room for all of its new pages beside the old ones.
    QTest::newRow("nearly full, earlier pages held until replaced")
        << 100 << "1m" << true << false << 0 << true << "0,0";
    // Two batches: the first batch's old pages make room for the second's new ones.
    QTest::newRow("two batches, the first one's earlier pages give room")
        << 300 << "8m" << true << false << 278 << false << "";
    // A page that has another name keeps its blocks when replaced.
    QTest::newRow("two batches, earlier pages with a second name give none")
        << 300 << "8m" << true << true << 278 << true << "3,2";
}

void RunTest::diskSpaceCheckedBeforeTheRun() {
    QFETCH(int, count);
    QFETCH(QString, diskSize);
    QFETCH(bool, earlierGallery);
    QFETCH(bool, linked);
    QFETCH(int, roomFor);
    QFETCH(bool, refused);
    QFETCH(QString, free);
    SmallDisk disk(diskSize);
    if (!disk.Mounted())
        SKIP_OR_FAIL_IN_CI(NeedsRootToMount);
    KeepWorkingFolder keep;
    const TGallerySettings settings = Gallery(disk.Path(), count);

    // The same gallery where there is room: what the pages take, in the disk's blocks.
    QTemporaryDir roomy;
    BuildElsewhere(settings, roomy.path());
    struct statvfs info {};
    QCOMPARE(::statvfs(QFile::encodeName(disk.Path()).constData(), &info), 0);
    const qint64 block = qint64(info.f_frsize);
    qint64 needed = 0;
    qint64 room = 64 * 1024; // less than the pages take, more than one page
    const QStringList pages = PageNames(count);
    for (int i = 0; i < count; ++i) {
        needed += (QFileInfo(roomy.filePath(pages[i])).size() + block - 1) / block * block;
        if (i + 1 == roomFor)
            room = needed;
    }

    if (earlierGallery) {
        if (linked)
            QVERIFY(QDir(disk.Path()).mkdir("linked"));
        for (const QString& page : PageNames(count)) {
            const QString path = disk.Path() + "/" + page;
            QVERIFY(QFile::copy(roomy.filePath(page), path));
            if (linked)
                QCOMPARE(::link(QFile::encodeName(path).constData(),
                                QFile::encodeName(disk.Path() + "/linked/" + page).constData()),
                         0);
        }
        FillDisk(disk.Path(), room);
    }
    QCOMPARE(::statvfs(QFile::encodeName(disk.Path()).constData(), &info), 0);
    QCOMPARE(qint64(info.f_bavail) * block < needed, true);
    const QStringList before = Files(disk.Path());

    RecordingHost host;
    host.answer = false;
    BuildGallery(settings, host);
    if (refused) {
        // What the folder grows by comes on top of what the pages take.
        QCOMPARE(host.calls.size(), 1);
        const QRegularExpressionMatch notice =
            QRegularExpression("^notice Недостаточно места на диске: нужно (\\d+),(\\d) МБ, "
                               "свободно " +
                               free + " МБ$")
                .match(host.calls[0]);
        QVERIFY2(notice.hasMatch(), qPrintable(host.calls[0]));
        // At least what the pages took where there was room.
        const double shownNeeded = notice.captured(1).toInt() + notice.captured(2).toInt() / 10.0;
        QVERIFY2(shownNeeded * 1024 * 1024 >= double(needed),
                 qPrintable(QString("%1 bytes needed").arg(needed)));
        QCOMPARE(Files(disk.Path()), before);
        if (!earlierGallery)
            QVERIFY(before.isEmpty());
    } else {
        QCOMPARE(host.calls.last(), Question);
        for (const QString& page : PageNames(count))
            QCOMPARE(ReadAll(disk.Path() + "/" + page), ReadAll(roomy.filePath(page)));
        QCOMPARE(Files(disk.Path()), before);
    }
}

// On the volumes photos live on, a run the check lets through fits, even when the free space is
// exactly what the pages alone take: the folder's own entries, whole clusters and the blocks
// kept for root count too. A file system that reports no size at all (FAT through fusefat)
// is "space unknown", and the run goes on.
void RunTest::spaceJudgedOnRealVolumes_data() {
    QTest::addColumn<ImageVolume::Kind>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("asUser"); // run and fill as an ordinary user, not as root
    // With a style sheet from elsewhere, whose copy is given its permissions once complete:
    // fusefat keeps none and refuses to set them.
    QTest::addColumn<bool>("styleSheet");
    // Seen through the tests' FUSE file system, which reports the volume's blocks in units of
    // this many bytes (its fragments) and its cluster as the preferred block; 0: as it is.
    QTest::addColumn<int>("fragment");
    constexpr qint64 MiB = 1024 * 1024;
    QTest::newRow("FAT32 through fusefat, no size reported, no permissions")
        << ImageVolume::Kind::Fat32Fuse << 64 * MiB << QStringList{} << 100 << false << true << 0;
    QTest::newRow("exFAT, 128 KiB clusters")
        << ImageVolume::Kind::ExfatFuse << 64 * MiB << QStringList{"-c", "128K"} << 120 << false
        << false << 0;
    QTest::newRow("exFAT, 128 KiB clusters reported in 4 KiB fragments")
        << ImageVolume::Kind::ExfatFuse << 64 * MiB << QStringList{"-c", "128K"} << 120 << false
        << false << 4096;
    QTest::newRow("exFAT, 4 KiB clusters") << ImageVolume::Kind::ExfatFuse << 16 * MiB
                                           << QStringList{"-c", "4K"} << 300 << false << false << 0;
    QTest::newRow("ext4, 1 KiB blocks, ordinary user")
        << ImageVolume::Kind::Ext4 << 16 * MiB << QStringList{"-b", "1024"} << 400 << true << false
        << 0;
}

void RunTest::spaceJudgedOnRealVolumes() {
    QFETCH(ImageVolume::Kind, kind);
    QFETCH(qint64, size);
    QFETCH(QStringList, format);
    QFETCH(int, count);
    QFETCH(bool, asUser);
    QFETCH(bool, styleSheet);
    QFETCH(int, fragment);
    ImageVolume image(kind, size, format);
    if (!image.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(image.Why()));
    std::optional<TestFsMount> share;
    if (fragment > 0) {
        share.emplace(TestFsMount::Options{.fragment = fragment, .backingIn = image.Path()});
        if (!share->Why().isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(share->Why()));
    }
    const QString folder = share ? share->Path() : image.Path();
    KeepWorkingFolder keep;
    TGallerySettings settings = Gallery(folder, count);
    QTemporaryDir sheetFolder;
    if (styleSheet) {
        WriteAll(sheetFolder.filePath("site.css"), "body { color: black }\n");
        settings.StyleSheetPath = QFile::encodeName(sheetFolder.filePath("site.css")).toStdString();
    }
    QTemporaryDir roomy;
    BuildElsewhere(settings, roomy.path());
    struct statvfs info {};
    QCOMPARE(::statvfs(QFile::encodeName(folder).constData(), &info), 0);
    const qint64 cluster = qint64(std::max(info.f_frsize, info.f_bsize));
    qint64 pages = 0; // what the pages alone take, in whole clusters
    for (const QString& page : PageNames(count))
        pages += (QFileInfo(roomy.filePath(page)).size() + cluster - 1) / cluster * cluster;

    // 0: refused before writing, 1: every page written, 2: "Disk full" part way, 3: other.
    // leave: the free space the filler leaves; none when negative.
    const auto run = [&](qint64 leave) {
        const auto body = [&]() -> int {
            if (leave >= 0)
                FillDisk(folder, leave);
            RecordingHost host;
            host.answer = false;
            try {
                BuildGallery(settings, host);
            } catch (const EInOutError& failure) {
                return failure.Number() == 101 ? 2 : 3;
            }
            if (host.calls.size() == 1 && host.calls[0].startsWith("notice Недостаточно места"))
                return 0;
            return host.calls.last() == Question ? 1 : 3;
        };
        return asUser ? AsNobody(body) : body();
    };
    const auto pagesWhole = [&] {
        for (const QString& page : PageNames(count))
            if (ReadAll(folder + "/" + page) != ReadAll(roomy.filePath(page)))
                return false;
        return HiddenEntries(folder).isEmpty();
    };

    if (info.f_blocks == 0) {
        QCOMPARE(run(-1), 1);
        QVERIFY(pagesWhole());
        if (styleSheet)
            QCOMPARE(ReadAll(folder + "/site.css"), QByteArray("body { color: black }\r\n"));
        return;
    }
    // Where clusters are reported beside smaller fragments, half of what the pages take in
    // clusters is many times what they take in fragments: refused, never "Disk full".
    if (fragment > 0) {
        QCOMPARE(run(pages / 2), 0);
        QVERIFY(QFile::remove(folder + "/filler"));
    }
    // Free space exactly what the pages alone take: refused, or it fits; never "Disk full".
    const int tight = run(pages);
    QVERIFY2(tight == 0 || (tight == 1 && pagesWhole()), qPrintable(QString::number(tight)));
    QCOMPARE(tight, 0);
    QCOMPARE(Files(folder).filter(QRegularExpression("\\.html$")), QStringList{});
    QVERIFY(HiddenEntries(folder).isEmpty());
    // With the filler gone there is room, and the run goes through.
    QVERIFY(QFile::remove(folder + "/filler"));
    QCOMPARE(run(-1), 1);
    QVERIFY(pagesWhole());
}

// The start check passes, then another program takes the space during the run: the run ends
// with "Disk full", every page before the failing one is whole, the rest keep their earlier
// versions, a style sheet rewritten in place stays as it was, and no temporary is left.
void RunTest::diskFillsDuringTheRun_data() {
    QTest::addColumn<QString>("diskSize");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("styleSheet"); // one of 40,000 bytes, rewritten in place
    QTest::addColumn<int>("fillAt");      // the page being written; -1: before the first page
    QTest::addColumn<int>("leave");       // about this many bytes left free

    // About 5.5 KB a page, 1.1 MB in all.
    QTest::newRow("while the pages are written") << "4m" << 200 << false << 50 << 24 * 1024;
    // Shown, no page begun: the sweep or the style sheet's copy.
    QTest::newRow("while the style sheet is rewritten") << "256k" << 2 << true << -1 << 8 * 1024;
}

void RunTest::diskFillsDuringTheRun() {
    QFETCH(QString, diskSize);
    QFETCH(int, count);
    QFETCH(bool, styleSheet);
    QFETCH(int, fillAt);
    QFETCH(int, leave);
    SmallDisk disk(diskSize);
    if (!disk.Mounted())
        SKIP_OR_FAIL_IN_CI(NeedsRootToMount);
    KeepWorkingFolder keep;
    TGallerySettings settings = Gallery(disk.Path(), count);
    QByteArray sheet;
    QTemporaryDir roomy; // the same gallery where there is room, to compare finished pages with
    if (styleSheet) {
        while (sheet.size() < 40000)
            sheet += "p { color: red; }\n";
        WriteAll(disk.Path() + "/style.css", sheet);
        WriteAll(roomy.filePath("style.css"), sheet);
        settings.StyleSheetPath = "style.css";
    }
    BuildElsewhere(settings, roomy.path());

    // Earlier versions of every page, which must survive unless replaced by a complete one.
    const QStringList pages = PageNames(count);
    for (const QString& page : pages)
        WriteAll(disk.Path() + "/" + page, EarlierPage());

    RecordingHost host;
    bool filled = false;
    host.onPump = [&] {
        const bool now = fillAt >= 0 ? AtPage(host, fillAt)
                                     : !host.calls.isEmpty() &&
                                           host.calls.last() == QString("show %1").arg(count);
        if (!filled && now) {
            filled = true;
            FillDisk(disk.Path(), leave);
        }
    };
    try {
        BuildGallery(settings, host);
        QFAIL("the run reported success on a full disk");
    } catch (const EInOutError& failure) {
        QCOMPARE(failure.Number(), 101);
        QCOMPARE(QString(failure.what()), QString("Disk full"));
    }
    QVERIFY(filled);
    QCOMPARE(host.calls.first(), QString("show %1").arg(count));
    QCOMPARE(host.calls.last(), QString("hide"));
    const int failed = host.calls.size() - 3; // "show", the "set"s, "hide"
    if (fillAt < 0)
        QCOMPARE(host.calls.size(), 2);
    else
        QVERIFY2(failed >= fillAt && failed < count - 1, qPrintable(QString::number(failed)));
    for (int i = 0; i < count; ++i) {
        const QByteArray written = ReadAll(disk.Path() + "/" + pages[i]);
        if (i < failed)
            QCOMPARE(written, ReadAll(roomy.path() + "/" + pages[i]));
        else
            QCOMPARE(written, EarlierPage());
    }
    if (styleSheet)
        QCOMPARE(ReadAll(disk.Path() + "/style.css"), sheet);
    QStringList files = pages + QStringList{"filler"};
    if (styleSheet)
        files << "style.css";
    files.sort();
    QCOMPARE(Files(disk.Path()), files);
    QVERIFY(HiddenEntries(disk.Path()).isEmpty());
}

void RunTest::powerCut_data() {
    QTest::addColumn<bool>("flushLog");
    QTest::addColumn<int>("cutAtPage"); // 0: after the second run; -1: after its last names
    // 300 pages: one batch of pages has taken its names when the power goes during the run,
    // the next is waiting for them.
    constexpr int pages = 300;
    static_assert(pages > static_cast<int>(ReplacingFile::MaxWaiting) + 10);
    const int cut = static_cast<int>(ReplacingFile::MaxWaiting) + 10;
    QTest::newRow("after the run, log flushed") << true << 0;
    QTest::newRow("after the run, log lost") << false << 0;
    QTest::newRow("during the run, log flushed") << true << cut;
    QTest::newRow("during the run, log lost") << false << cut;
    // The last pages have their names, the folder is not synced yet: the run must not say
    // that it succeeded.
    QTest::newRow("after the last names, log flushed") << true << -1;
    QTest::newRow("after the last names, log lost") << false << -1;
}

// Two runs, the second replacing the pages of the first and rewriting the user's style sheet
// in place; then the power goes. Every page and the style sheet are whole afterwards: the
// second run's after it has reported success, else each the old or the new version.
void RunTest::powerCut() {
    QFETCH(bool, flushLog);
    QFETCH(int, cutAtPage);
    XfsDisk disk;
    if (const QString why = disk.Mount(); !why.isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(why));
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
    bool cut = false;
    const QString lastName = PageNames(count).last();
    const QString lastPage = pics + "/" + lastName;
    secondHost.onPump = [&] {
        if (cut || cutAtPage == 0)
            return;
        // The last page is in place once the name holds its new bytes.
        if (cutAtPage > 0
                ? AtPage(secondHost, cutAtPage)
                : AtPage(secondHost, count - 1) && ReadAll(lastPage) == secondPages[lastName]) {
            cut = true;
            cutFailure = disk.PowerCut(flushLog);
        }
    };
    bool finished = true;
    try {
        BuildGallery(second, secondHost);
    } catch (const EInOutError&) {
        finished = false; // the disk went away under the run
    }
    QDir::setCurrent(saved); // off the disk, which must be unmounted
    if (cutAtPage == 0)
        cutFailure = disk.PowerCut(flushLog);
    QCOMPARE(cutFailure, QString());
    QVERIFY(cut || cutAtPage == 0);
    QCOMPARE(finished, cutAtPage == 0);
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

void RunTest::bytesOnTheDiskBeforeTheirNames_data() {
    QTest::addColumn<bool>("again"); // a second run, which replaces the pages and the copy
    QTest::addColumn<bool>("refuseNoReplace"); // as sshfs: a new name is given by a hard link
    QTest::addColumn<QString>("naming");       // the call that gives the names
    QTest::newRow("new pages and copy") << false << false << "rename";
    QTest::newRow("pages and copy replaced") << true << false << "rename";
    QTest::newRow("new pages and copy, no rename without replacing") << false << true << "link";
}

// On a share no file is made without a name: each page and the style-sheet copy is written
// under a hidden name, whose bytes the file system must have been asked to store before the
// file takes its own name; and the folder is synced once the last name is given. The tests'
// FUSE file system logs the calls in the order it answers them. Where it refuses to rename
// without replacing, as sshfs does, a new name is given by a hard link, which never replaces.
void RunTest::bytesOnTheDiskBeforeTheirNames() {
    QFETCH(bool, again);
    QFETCH(bool, refuseNoReplace);
    QFETCH(QString, naming);
    TestFsMount share({.logCalls = true, .refuseNoReplace = refuseNoReplace});
    if (!share.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
    KeepWorkingFolder keep;
    QTemporaryDir sheetFolder;
    WriteAll(sheetFolder.filePath("style.css"), "p { color: red; }\n");
    const int count = 5;
    TGallerySettings settings = Gallery(share.Path(), count);
    settings.StyleSheetPath = sheetFolder.filePath("style.css").toStdString();
    if (again) {
        RecordingHost first;
        BuildGallery(settings, first);
        share.TakeCallLog();
    }
    RecordingHost host;
    BuildGallery(settings, host);
    QVERIFY2(host.calls.last().startsWith("ask Файлы успешно обработаны!"),
             qPrintable(host.calls.join('\n')));

    const QStringList calls = share.TakeCallLog();
    QHash<QString, qsizetype> lastWrite, lastSync;
    QStringList named;
    qsizetype lastName = -1, folderSynced = -1;
    for (qsizetype at = 0; at < calls.size(); ++at) {
        const QStringList call = calls[at].split(' ');
        if (call[0] == "write")
            lastWrite[call[1]] = at;
        else if (call[0] == "fsync")
            lastSync[call[1]] = at;
        else if (call[0] == "fsyncdir")
            folderSynced = at;
        else if ((call[0] == "rename" || call[0] == "link") && !call[2].startsWith("/.")) {
            QVERIFY2(lastSync.value(call[1], -1) > lastWrite.value(call[1], -1),
                     qPrintable(calls[at] + ": its bytes were not synced before"));
            QCOMPARE(call[0], naming);
            named << call[2].mid(1);
            lastName = at;
        }
    }
    named.sort();
    QStringList expected = PageNames(count) << "style.css";
    expected.sort();
    QCOMPARE(named, expected);
    QVERIFY2(folderSynced > lastName, qPrintable(calls.join('\n')));
    QCOMPARE(HiddenEntries(share.Backing()), QStringList{});
}

// Where a volume renames only by replacing and has no hard links (FAT and exFAT through FUSE), a
// page whose name was free takes it only after a last look: a file another program saved under
// that name just then, as the link was refused, stays, and the run ends in the notice naming
// the page. The tests' FUSE file system refuses both as such a card does and puts the other
// program's file in place at that moment.
void RunTest::nameTakenJustBeforeTheRename() {
    QTemporaryDir aside;
    const QString arriving = aside.filePath("arriving");
    WriteAll(arriving, "the user's file");
    TestFsMount share({.refuseNoReplace = true, .noLinks = true, .arrive = arriving});
    if (!share.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
    KeepWorkingFolder keep;
    RecordingHost host;
    BuildGallery(Gallery(share.Path(), 3), host);
    const QStringList notices = host.calls.filter(QRegularExpression("^notice "));
    const QString failed = QString(notices.value(0)).remove(QRegularExpression("^notice "));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(!QFile::exists(arriving), "the other program's file never arrived");
    const QString page = QString(failed).remove("Ошибка создания файла! ");
    QVERIFY2(failed.startsWith("Ошибка создания файла! ") && PageNames(3).contains(page),
             qPrintable(failed + "\n" + host.calls.join('\n')));
    QCOMPARE(ReadAll(share.Path() + "/" + page), QByteArray("the user's file"));
    QCOMPARE(HiddenEntries(share.Path()), QStringList{});
}

QTEST_APPLESS_MAIN(RunTest)
#include "tst_run.moc"
