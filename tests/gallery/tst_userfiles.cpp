// Nothing a user owns is lost: every spelling of a name, every kind of style-sheet source, a run
// killed at any moment, files and folders the user may not write. Real folders throughout.
#include "ExfatCard.h"
#include "GalleryFixture.h"

#include "gallery/base/Errors.h"
#include "gallery/files/FolderFiles.h"
#include "gallery/files/ReplacingFile.h"
#include "gallery/pages/OwnPage.h"
#include "gallery/pages/PictureSignature.h"
#include "gallery/run/GalleryRun.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

// Puts something under target before a run: from an earlier page of this program, with a
// file of the user's elsewhere to point to. False when it could not.
using Plant = std::function<bool(const QByteArray& target, const QByteArray& earlierPage,
                                 const QByteArray& elsewhere)>;
Q_DECLARE_METATYPE(Plant)

namespace {

const QByteArray Jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
const QByteArray Png("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);

// Every file under root, by its path relative to root, with its bytes.
QMap<QString, QByteArray> Snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), ReadAll(path));
    }
    return files;
}

// Hidden entries anywhere under root.
QStringList HiddenUnder(const QString& root) {
    QStringList hidden;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        if (it.next(), it.fileName().startsWith('.'))
            hidden << it.filePath();
    return hidden;
}

TGallerySettings Pictures(const QString& folder, const QStringList& names) {
    TGallerySettings settings;
    settings.SourceFolder = folder.toStdString();
    for (const QString& name : names)
        settings.Pictures.push_back(name.toStdString());
    return settings;
}

QStringList Succeeded(int pages) {
    QStringList calls{QString("show %1").arg(pages)};
    for (int i = 0; i < pages; ++i)
        calls << QString("set %1").arg(i);
    return calls << "hide" << Question;
}

// The kernel's fs.protected_symlinks set for a while, and set back afterwards.
class ProtectedSymlinks {
public:
    explicit ProtectedSymlinks(int value) : saved_(ReadAll(Path).trimmed()) {
        set_ = !saved_.isEmpty() && Write(QByteArray::number(value));
    }
    ~ProtectedSymlinks() {
        if (set_)
            Write(saved_);
    }
    ProtectedSymlinks(const ProtectedSymlinks&) = delete;
    ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;
    bool Set() const { return set_; }

private:
    static constexpr const char* Path = "/proc/sys/fs/protected_symlinks";
    static bool Write(const QByteArray& value) {
        QFile file(Path);
        return file.open(QIODevice::WriteOnly) && file.write(value + "\n") > 0 && file.flush();
    }
    QByteArray saved_;
    bool set_ = false;
};

// The paths this process has open that lead into folder, with the mode of each file: a file
// without a name shows as "folder/#inode (deleted)".
QMap<QString, mode_t> OpenFilesIn(const QString& folder) {
    QMap<QString, mode_t> open;
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System)) {
        const QString link = QFile::symLinkTarget("/proc/self/fd/" + fd);
        struct stat info {};
        if (link.startsWith(folder + "/") &&
            ::stat(QFile::encodeName("/proc/self/fd/" + fd).constData(), &info) == 0 &&
            S_ISREG(info.st_mode))
            open.insert(link, info.st_mode & 07777);
    }
    return open;
}

} // namespace

class UserFilesTest : public QObject {
    Q_OBJECT

private slots:
    void nothingOfTheUsersIsOverwritten_data();
    void nothingOfTheUsersIsOverwritten();
    void overviewNeverReplacesTheUsers_data();
    void overviewNeverReplacesTheUsers();
    void namesFoldLikeACard_data();
    void namesFoldLikeACard();
    void caseInsensitiveCard_data();
    void caseInsensitiveCard();
    void styleSheetThatIsNoFile_data();
    void styleSheetThatIsNoFile();
    void largeStyleSheetStreamed();
    void killedRunLeavesNothingBehind();
    void nameTakenDuringTheRunLeftAlone_data();
    void nameTakenDuringTheRunLeftAlone();
    void leftoversOfNamedTemporaries();
    void folderMovedWhileWritten_data();
    void folderMovedWhileWritten();
    void unwritableFiles_data();
    void unwritableFiles();
    void replacedFileKindAndMode_data();
    void replacedFileKindAndMode();
    void othersLeftoversKept();
    void picturesByTheirFirstBytes_data();
    void picturesByTheirFirstBytes();
    void styleSheetThroughAnotherUsersLink_data();
    void styleSheetThroughAnotherUsersLink();
    void copyNoWiderThanItsSource_data();
    void copyNoWiderThanItsSource();
    void hiddenCopyOwnerOnlyUntilComplete();
    void styleSheetChangedWhileCopied_data();
    void styleSheetChangedWhileCopied();
    void folderSwappedAfterTheChecks_data();
    void folderSwappedAfterTheChecks();
    void longNamesOnACard_data();
    void longNamesOnACard();
    void killedRunOnACard();
};

// The folder of every row: root/pics holds photos (listed or not), a style sheet, a text file,
// a hand-written page, pages of an earlier run (with and without the code-page line), an empty
// file, a file of one byte, a sub-folder and a link to a photo; root holds a photo and a style
// sheet outside it. Photos named gone are listed in some rows but not in the folder: removed
// since the window listed them. %1 in a row stands for the picture folder, %R for root, %L for
// a name longer than any file system allows.
void UserFilesTest::nothingOfTheUsersIsOverwritten_data() {
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<QStringList>("calls");   // everything the run asks of the windows
    QTest::addColumn<QStringList>("changed"); // files that may differ afterwards, under root

    const QStringList jpg{"a.jpg", "b.jpg", "c.jpg"};
    const QStringList pages{"pics/foto.html", "pics/01.html", "pics/02.html"};
    const QString photo = "notice Файл является фотографией галереи и не будет перезаписан: ";
    const QString image = "notice Файл является изображением и не будет перезаписан: ";
    const QString sheet = "notice Имя страницы совпадает с именем файла стилей: ";
    const QString otherPage = "notice Имя первого файла совпадает с именем другой страницы "
                              "галереи: ";
    const QString notPage = "notice Файл не является страницей галереи и не будет перезаписан: ";
    const QString folder = "notice Имя первого файла содержит папку, ссылки страниц не будут "
                           "работать: ";

    // A first page with a folder part: its links would point nowhere, whatever it names.
    QTest::newRow("./a.jpg") << "./a.jpg"
                             << "" << jpg << QStringList{folder + "./a.jpg"} << QStringList{};
    QTest::newRow("absolute path of a photo")
        << "%1/a.jpg"
        << "" << jpg << QStringList{folder + "%1/a.jpg"} << QStringList{};
    QTest::newRow("absolute path of a new page")
        << "%1/new.html"
        << "" << jpg << QStringList{folder + "%1/new.html"} << QStringList{};
    QTest::newRow("sub/../a.jpg") << "sub/../a.jpg"
                                  << "" << jpg << QStringList{folder + "sub/../a.jpg"}
                                  << QStringList{};
    QTest::newRow("sub/x.html") << "sub/x.html"
                                << "" << jpg << QStringList{folder + "sub/x.html"} << QStringList{};
    QTest::newRow("../up.html") << "../up.html"
                                << "" << jpg << QStringList{folder + "../up.html"} << QStringList{};
    QTest::newRow("../x.jpg") << "../x.jpg"
                              << "" << jpg << QStringList{folder + "../x.jpg"} << QStringList{};
    QTest::newRow("..") << ".."
                        << "" << jpg << QStringList{folder + ".."} << QStringList{};
    QTest::newRow("./01.html") << "./01.html"
                               << "" << jpg << QStringList{folder + "./01.html"} << QStringList{};
    QTest::newRow("./foto.html") << "./foto.html"
                                 << "" << jpg << QStringList{folder + "./foto.html"}
                                 << QStringList{};
    QTest::newRow("first page in a missing folder")
        << "gone/foto.html"
        << "" << jpg << QStringList{folder + "gone/foto.html"} << QStringList{};
    // No name at all: nothing can be created under it, nor linked.
    QTest::newRow("empty first page name")
        << ""
        << "" << jpg
        << QStringList{"notice Имя первого файла не задано: первой странице галереи нужно имя."}
        << QStringList{};
    // Spellings of a listed photo.
    QTest::newRow("link to a photo")
        << "shortcut.html"
        << "" << jpg << QStringList{photo + "shortcut.html"} << QStringList{};
    QTest::newRow("listed file that is no photo (All Files)")
        << "notes.txt"
        << "" << QStringList{"a.jpg", "notes.txt"} << QStringList{photo + "notes.txt"}
        << QStringList{};
    // "All Files" lists the pages of an earlier run; they are named as such, with the way out.
    QTest::newRow("listed pages of an earlier run (All Files)")
        << "foto.html"
        << "" << QStringList{"01.html", "a.jpg", "b.jpg", "c.jpg", "foto.html"}
        << QStringList{"notice В списке файлов есть страницы самой галереи; чтобы оставить их вне "
                       "галереи, выберите тип файлов \"JPG\": foto.html"}
        << QStringList{};
    QTest::newRow("listed page of an earlier run under a numbered name (All Files)")
        << "index.htm"
        << "" << QStringList{"01.html", "a.jpg", "b.jpg"}
        << QStringList{"notice В списке файлов есть страницы самой галереи; чтобы оставить их вне "
                       "галереи, выберите тип файлов \"JPG\": 01.html"}
        << QStringList{};
    // A photo removed since the listing keeps its name: the pages still show it under that
    // name, and a page there would stand in its place.
    QTest::newRow("listed photo removed since, its name the only page")
        << "Gone.JPG"
        << "" << QStringList{"Gone.JPG"} << QStringList{photo + "Gone.JPG"} << QStringList{};
    QTest::newRow("listed photo removed since, its name the first page")
        << "gone.jpg"
        << "" << QStringList{"a.jpg", "b.jpg", "gone.jpg"} << QStringList{photo + "gone.jpg"}
        << QStringList{};
    QTest::newRow("listed photo as style sheet")
        << "foto.html"
        << "a.jpg" << jpg << QStringList{photo + "a.jpg"} << QStringList{};
    QTest::newRow("listed photo as style sheet, spelled ./a.jpg")
        << "foto.html"
        << "./a.jpg" << jpg << QStringList{photo + "a.jpg"} << QStringList{};
    // Photos the list does not show.
    QTest::newRow("unlisted d.jpeg under JPG")
        << "d.jpeg"
        << "" << jpg << QStringList{image + "d.jpeg"} << QStringList{};
    QTest::newRow("PNG as style sheet in the folder")
        << "foto.html"
        << "e.png" << jpg << QStringList{image + "e.png"} << QStringList{};
    // Files of the user's that are no pages of the program.
    QTest::newRow("hand-written index.html")
        << "index.html"
        << "" << jpg << QStringList{notPage + "index.html"} << QStringList{};
    QTest::newRow("notes.txt, not listed")
        << "notes.txt"
        << "" << jpg << QStringList{notPage + "notes.txt"} << QStringList{};
    QTest::newRow("hand-written page under a numbered name")
        << "foto.html"
        << "" << QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpeg"}
        << QStringList{notPage + "03.html"} << QStringList{};
    QTest::newRow("style sheet under a page's name")
        << "style.css"
        << "" << jpg << QStringList{notPage + "style.css"} << QStringList{};
    // Nothing but an empty file is free to take: one byte may be all a user wrote.
    QTest::newRow("one byte under a page's name")
        << "one.html"
        << "" << jpg << QStringList{notPage + "one.html"} << QStringList{};
    // The style sheet and the pages of the run itself.
    QTest::newRow("first page is the style sheet")
        << "style.css"
        << "style.css" << jpg << QStringList{sheet + "style.css"} << QStringList{};
    QTest::newRow("first page is the style-sheet copy")
        << "site.css"
        << "%R/elsewhere/site.css" << jpg << QStringList{sheet + "site.css"} << QStringList{};
    QTest::newRow("01.html") << "01.html"
                             << "" << jpg << QStringList{otherPage + "01.html"} << QStringList{};
    QTest::newRow("name too long: refused at open")
        << "%L"
        << "" << jpg << QStringList{"show 3", "set 0", "notice Ошибка создания файла! %L", "hide"}
        << QStringList{};

    // What must keep working.
    QTest::newRow("pages of an earlier run replaced, with and without the code-page line")
        << "foto.html"
        << "" << jpg << Succeeded(3) << pages;
    QTest::newRow("earlier first page without the code-page line")
        << "old.html"
        << "" << jpg << Succeeded(3)
        << QStringList{"pics/old.html", "pics/01.html", "pics/02.html"};
    QTest::newRow("empty file replaced")
        << "empty.html"
        << "" << jpg << Succeeded(3)
        << QStringList{"pics/empty.html", "pics/01.html", "pics/02.html"};
    QTest::newRow("style sheet rewritten in place")
        << "foto.html"
        << "style.css" << jpg << Succeeded(3) << pages + QStringList{"pics/style.css"};
    QTest::newRow("style sheet copied from elsewhere over its namesake")
        << "foto.html"
        << "%R/elsewhere/site.css" << jpg << Succeeded(3) << pages + QStringList{"pics/site.css"};
    QTest::newRow("first page index.htm")
        << "index.htm"
        << "" << jpg << Succeeded(3)
        << QStringList{"pics/index.htm", "pics/01.html", "pics/02.html"};
    QTest::newRow("01.HTML where case counts")
        << "01.HTML"
        << "" << jpg << Succeeded(3) << QStringList{"pics/01.HTML", "pics/01.html", "pics/02.html"};
}

void UserFilesTest::nothingOfTheUsersIsOverwritten() {
    QFETCH(QString, firstPage);
    QFETCH(QString, styleSheet);
    QFETCH(QStringList, pictures);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, changed);

    QTemporaryDir rootDir;
    KeepWorkingFolder keep;
    const QString root = QDir(rootDir.path()).canonicalPath();
    const QString pics = root + "/pics";
    QDir(root).mkpath("pics/sub");
    QDir(root).mkpath("elsewhere");
    WriteAll(root + "/x.jpg", Jpeg + "outside");
    WriteAll(root + "/elsewhere/site.css", "a{}\nb{}");
    WriteAll(pics + "/a.jpg", Jpeg + "a");
    WriteAll(pics + "/b.jpg", Jpeg + "b");
    WriteAll(pics + "/c.jpg", Jpeg + "c");
    WriteAll(pics + "/d.jpeg", Jpeg + "d");
    WriteAll(pics + "/e.png", Png + "\ne\r\n");
    WriteAll(pics + "/style.css", "p{}\nq{}");
    WriteAll(pics + "/notes.txt", "notes\n");
    WriteAll(pics + "/site.css", "an older copy\n");
    WriteAll(pics + "/index.html",
             "<HTML>\r\n<HEAD>\r\n<TITLE>Mine</TITLE>\r\n</HEAD>\r\n</HTML>\r\n");
    WriteAll(pics + "/03.html", "<html><body>my own page</body></html>\n");
    WriteAll(pics + "/foto.html", EarlierPage(true));
    WriteAll(pics + "/01.html", EarlierPage(false));
    WriteAll(pics + "/old.html", EarlierPage(false));
    WriteAll(pics + "/empty.html", "");
    WriteAll(pics + "/one.html", "x");
    QVERIFY(QFile::link("a.jpg", pics + "/shortcut.html"));
    const QMap<QString, QByteArray> before = Snapshot(root);

    const QString tooLong(300, QChar('n'));
    auto expand = [&](QString text) {
        return text.replace("%1", pics).replace("%R", root).replace("%L", tooLong);
    };
    TGallerySettings settings = Pictures(pics, pictures);
    settings.FirstPageName = expand(firstPage).toStdString();
    settings.StyleSheetPath = expand(styleSheet).toStdString();
    for (QString& call : calls)
        call = expand(call);

    RecordingHost host;
    BuildGallery(settings, host);
    QCOMPARE(host.calls, calls);

    const QMap<QString, QByteArray> after = Snapshot(root);
    for (const QString& file : changed) {
        QVERIFY2(after.contains(file), qPrintable(file));
        if (file.endsWith(".htm") || file.endsWith(".html"))
            QVERIFY2(after[file].endsWith("</HTML>\r\n"), qPrintable(file));
    }
    for (const QString& file : before.keys())
        if (!changed.contains(file))
            QVERIFY2(after.value(file, "<gone>") == before[file], qPrintable(file));
    for (const QString& file : after.keys())
        QVERIFY2(before.contains(file) || changed.contains(file), qPrintable(file));
    QCOMPARE(HiddenUnder(root), QStringList{});
}

// The overview takes the name index.html: a user's page under it, or the gallery's own first
// page, is refused before anything is written; the overview of an earlier run is replaced.
void UserFilesTest::overviewNeverReplacesTheUsers_data() {
    QTest::addColumn<QByteArray>("index"); // what index.html holds before; empty: none
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<bool>("overview");
    QTest::addColumn<QStringList>("calls");   // everything the run asks of the windows
    QTest::addColumn<QStringList>("written"); // files new or changed afterwards

    const QByteArray mine = "<HTML>\r\n<HEAD>\r\n<TITLE>Mine</TITLE>\r\n</HEAD>\r\n</HTML>\r\n";
    const QStringList pages{"foto.html", "01.html", "02.html"};
    const QString ownName = "notice Имя первого файла index.html занято страницей-обзором: "
                            "выберите другое имя первого файла или снимите \"Страница-обзор с "
                            "миниатюрами\".";
    // Answered Yes, the overview is what the browser opens.
    // The bar counts the thumbnails' steps first: as many as the pages, told as they come.
    QStringList opensOverview = Succeeded(3) << "open index.html";
    opensOverview[0] = "show 6";
    QTest::newRow("the user's index.html")
        << mine << "foto.html" << true
        << QStringList{"notice Файл не является страницей галереи и не будет перезаписан: "
                       "index.html"}
        << QStringList{};
    QTest::newRow("the user's index.html, no overview")
        << mine << "foto.html" << false << (Succeeded(3) << "open foto.html") << pages;
    QTest::newRow("first page index.html")
        << QByteArray() << "index.html" << true << QStringList{ownName} << QStringList{};
    QTest::newRow("first page index.html over an earlier overview")
        << EarlierPage() << "index.html" << true << QStringList{ownName} << QStringList{};
    QTest::newRow("an earlier overview replaced")
        << EarlierPage() << "foto.html" << true << opensOverview
        << pages + QStringList{"index.html"};
    QTest::newRow("a new overview") << QByteArray() << "foto.html" << true << opensOverview
                                    << pages + QStringList{"index.html"};
}

void UserFilesTest::overviewNeverReplacesTheUsers() {
    QFETCH(QByteArray, index);
    QFETCH(QString, firstPage);
    QFETCH(bool, overview);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, written);

    QTemporaryDir root;
    KeepWorkingFolder keep;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteAll(root.filePath(name), Jpeg + name);
    if (!index.isEmpty())
        WriteAll(root.filePath("index.html"), index);
    const QMap<QString, QByteArray> before = Snapshot(root.path());

    TGallerySettings settings = Pictures(root.path(), {"a.jpg", "b.jpg", "c.jpg"});
    settings.FirstPageName = firstPage.toStdString();
    settings.MakeOverview = overview;
    RecordingHost host;
    host.answer = true;
    BuildGallery(settings, host);
    const auto steps = [](QStringList calls) {
        calls.removeIf([](const QString& call) { return call.startsWith("set "); });
        return calls;
    };
    if (calls.value(0) == "show 6")
        QCOMPARE(steps(host.calls), steps(calls));
    else
        QCOMPARE(host.calls, calls);

    const QMap<QString, QByteArray> after = Snapshot(root.path());
    QStringList changed;
    for (const QString& file : after.keys())
        if (before.value(file) != after[file])
            changed << file;
    for (const QString& file : before.keys())
        if (!after.contains(file))
            changed << file + " removed";
    std::sort(changed.begin(), changed.end());
    std::sort(written.begin(), written.end());
    QCOMPARE(changed, written);
    if (written.contains("index.html"))
        QVERIFY(IsOwnPageHead(after["index.html"].left(int(OwnPageHeadBytes)).toStdString()));
    QCOMPARE(HiddenUnder(root.path()), QStringList{});
}

// On a file system that folds case, a name the listing lacks byte for byte may still be a
// photo, a hand-written page or another page of the run. The card holds photos (IMG_0009.JPG
// not listed, IMG_0004.JPG listed but removed since), a hand-written index.html and, in some
// rows, pages of an earlier run; %R stands for a folder off the card.
// Letters fold as a card folds them, the first and the last of each alphabet's capitals
// among them; other bytes stay.
void UserFilesTest::namesFoldLikeACard_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folded");
    QTest::newRow("Latin") << "IMG_0001.JPG"
                           << "img_0001.jpg";
    QTest::newRow("Cyrillic А to П") << "АБВП.jpg"
                                     << "абвп.jpg";
    QTest::newRow("Cyrillic Р to Я") << "РСЯ.jpg"
                                     << "рся.jpg";
    QTest::newRow("Ё and Ђ to Џ") << "ЁЂЏ.jpg"
                                  << "ёђџ.jpg";
    QTest::newRow("Latin-1, but ×") << "ÀÉÞ×.jpg"
                                    << "àéþ×.jpg";
    QTest::newRow("Greek") << "ΑΟΠΩ.jpg"
                           << "αοπω.jpg";
    QTest::newRow("small letters and others stay") << "яё-ß-€.jpg"
                                                   << "яё-ß-€.jpg";
}

void UserFilesTest::namesFoldLikeACard() {
    QFETCH(QString, name);
    QFETCH(QString, folded);
    QCOMPARE(QString::fromStdString(FoldedName(name.toStdString())), folded);
}

void UserFilesTest::caseInsensitiveCard_data() {
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<bool>("earlierGallery");
    QTest::addColumn<QString>("notice"); // empty: the run goes through

    QTest::newRow("img_0001.jpg beside the photo IMG_0001.JPG")
        << "img_0001.jpg"
        << "" << false << "Файл является фотографией галереи и не будет перезаписан: img_0001.jpg";
    QTest::newRow("фото.jpg beside the photo ФОТО.JPG")
        << "фото.jpg"
        << "" << false << "Файл является фотографией галереи и не будет перезаписан: фото.jpg";
    QTest::newRow("январь.jpg beside the photo ЯНВАРЬ.JPG")
        << "январь.jpg"
        << "" << false << "Файл является фотографией галереи и не будет перезаписан: январь.jpg";
    QTest::newRow("img_0004.jpg, the listed IMG_0004.JPG removed since")
        << "img_0004.jpg"
        << "" << false << "Файл является фотографией галереи и не будет перезаписан: img_0004.jpg";
    QTest::newRow("img_0009.jpg beside the unlisted photo IMG_0009.JPG")
        << "img_0009.jpg"
        << "" << false << "Файл является изображением и не будет перезаписан: img_0009.jpg";
    QTest::newRow("01.HTML, no pages yet")
        << "01.HTML"
        << "" << false << "Имя первого файла совпадает с именем другой страницы галереи: 01.HTML";
    QTest::newRow("01.HTML beside an earlier gallery")
        << "01.HTML"
        << "" << true << "Имя первого файла совпадает с именем другой страницы галереи: 01.HTML";
    QTest::newRow("style sheet from elsewhere named img_0002.jpg")
        << "foto.html"
        << "%R/img_0002.jpg" << false
        << "Файл является фотографией галереи и не будет перезаписан: img_0002.jpg";
    QTest::newRow("Index.html beside a hand-written index.html")
        << "Index.html"
        << "" << false << "Файл не является страницей галереи и не будет перезаписан: Index.html";
    QTest::newRow("FOTO.HTML over an earlier gallery") << "FOTO.HTML"
                                                       << "" << true << "";
}

void UserFilesTest::caseInsensitiveCard() {
    QFETCH(QString, firstPage);
    QFETCH(QString, styleSheet);
    QFETCH(bool, earlierGallery);
    QFETCH(QString, notice);

    ExfatCard card;
    if (!card.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(card.Why()));
    QTemporaryDir elsewhere;
    KeepWorkingFolder keep;
    const QString pics = card.Path();
    const QStringList photos{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "ФОТО.JPG",
                             "ЯНВАРЬ.JPG"};
    const QStringList listed = photos + QStringList{"IMG_0004.JPG"};
    for (const QString& photo : photos + QStringList{"IMG_0009.JPG"})
        WriteAll(pics + "/" + photo, Jpeg + photo.toUtf8());
    WriteAll(pics + "/index.html", "<html><body>my own page</body></html>\n");
    if (earlierGallery)
        for (const QString& page : PageNames(listed.size()))
            WriteAll(pics + "/" + page, EarlierPage());
    WriteAll(elsewhere.filePath("img_0002.jpg"), "p { color: red; }\n");
    QVERIFY2(QFile::exists(pics + "/img_0001.jpg"), "the card does not fold case");
    const QMap<QString, QByteArray> before = Snapshot(pics);

    TGallerySettings settings = Pictures(pics, listed);
    settings.FirstPageName = firstPage.toStdString();
    settings.StyleSheetPath = QString(styleSheet).replace("%R", elsewhere.path()).toStdString();
    RecordingHost host;
    BuildGallery(settings, host);

    if (!notice.isEmpty()) {
        QCOMPARE(host.calls, QStringList{"notice " + notice});
        QCOMPARE(Snapshot(pics), before);
    } else {
        QCOMPARE(host.calls, Succeeded(listed.size()));
        // The same files, the first page now spelled either way: one page, not two.
        QStringList expected = before.keys().join('\n').toLower().split('\n');
        QStringList present = Files(pics).join('\n').toLower().split('\n');
        expected.sort();
        present.sort();
        QCOMPARE(present, expected);
        for (const QString& page : PageNames(listed.size()))
            QVERIFY2(ReadAll(pics + "/" + page).endsWith("</HTML>\r\n"), qPrintable(page));
        for (const QString& photo : photos)
            QCOMPARE(ReadAll(pics + "/" + photo), before[photo]);
    }
    QCOMPARE(HiddenEntries(pics), QStringList{});
}

// Each must end with an error at once: a run that waited on one would hang the window thread,
// and one that read it whole would eat the memory.
void UserFilesTest::styleSheetThatIsNoFile_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe") << "fifo"
                                << "It is a named pipe, not a regular file";
    QTest::newRow("socket") << "socket"
                            << "It is a socket, not a regular file";
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "It is a device, not a regular file";
    QTest::newRow("/dev/urandom") << "/dev/urandom"
                                  << "It is a device, not a regular file";
    QTest::newRow("folder") << "sub"
                            << "Is a directory";
}

void UserFilesTest::styleSheetThatIsNoFile() {
    QFETCH(QString, source);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    KeepWorkingFolder keep;
    const QString path = QDir(folder.path()).canonicalPath();
    QDir(path).mkdir("sub");
    QVERIFY(::mkfifo(QFile::encodeName(path + "/fifo").constData(), 0644) == 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(path + "/socket");
    std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);

    TGallerySettings settings = Pictures(path, {"a.jpg"});
    settings.StyleSheetPath = source.toStdString();
    // On a thread of its own, so a run that blocks fails the test instead of hanging it.
    auto outcome = std::make_shared<std::promise<QString>>();
    std::thread([settings, outcome] {
        RecordingHost host;
        try {
            BuildGallery(settings, host);
            outcome->set_value("no failure");
        } catch (const EFOpenError& failure) {
            outcome->set_value(QString::fromUtf8(failure.what()));
        } catch (const std::exception& failure) {
            outcome->set_value("other failure: " + QString::fromUtf8(failure.what()));
        }
    }).detach();
    std::future<QString> message = outcome->get_future();
    // A run that opens such a file as a file waits for a writer that never comes: it is over
    // either at once or never, so a minute tells the two apart on the busiest machine.
    QVERIFY2(message.wait_for(std::chrono::seconds(60)) == std::future_status::ready,
             "the run still waits on the style sheet after a minute");
    ::close(listener);

    const QString absolute = source.startsWith('/') ? source : path + "/" + source;
    QCOMPARE(message.get(), "Cannot open file \"" + absolute + "\". " + reason);
    QCOMPARE(Files(path), QStringList({"fifo", "socket", "sub"}));
}

// Line breaks of every kind, with a CR LF split by the edge of every read.
void UserFilesTest::largeStyleSheetStreamed() {
    QTemporaryDir folder;
    KeepWorkingFolder keep;
    const QString path = folder.path();
    QByteArray sheet;
    const QByteArray lines[] = {"p { color: red; }\n", "a {}\r\n", "b {}\r", "\n\r", "x"};
    for (int i = 0; sheet.size() < 6 * 1024 * 1024; ++i) {
        sheet += lines[i % 5];
        if (sheet.size() % 65536 > 65500 && !sheet.endsWith('\r'))
            sheet += QByteArray(65535 - sheet.size() % 65536, 'y') + "\r\n";
    }
    WriteAll(path + "/big.css", sheet);

    // Independent of the engine: CR LF and lone CR become LF, then every LF becomes CR LF.
    QByteArray expected = sheet;
    expected.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");

    TGallerySettings settings = Pictures(path, {"a.jpg"});
    settings.StyleSheetPath = "big.css";
    RecordingHost host;
    BuildGallery(settings, host);
    QVERIFY(ReadAll(path + "/big.css") == expected);
    QVERIFY(host.pumps > sheet.size() / 65536); // the windows were served during the copy
    QCOMPARE(HiddenEntries(path), QStringList{});
}

// A run is killed again and again at moments spread over its work; one more run then leaves the
// photos and complete pages only. Leftovers of other processes' temporaries (one still alive,
// one gone) and names not of the run's pattern are handled as the sweep promises.
void UserFilesTest::killedRunLeavesNothingBehind() {
    QTemporaryDir folder;
    KeepWorkingFolder keep;
    const QString path = folder.path();
    const int count = 1500;
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString("p%1.jpg").arg(i, 4, 10, QChar('0'));
    for (const QString& name : names)
        WriteAll(path + "/" + name, Jpeg + name.toLatin1());
    WriteAll(path + "/style.css", QByteArray(2 * 1024 * 1024, 'a') + "\n");
    TGallerySettings settings = Pictures(path, names);
    settings.StyleSheetPath = "style.css";

    // A process that is gone, and one that is not (pid 1 lives as long as the system).
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const QString goneLeftover = QString(".tessellon-%1-7.tmp").arg(gone);
    WriteAll(path + "/" + goneLeftover, "left by a killed run");
    WriteAll(path + "/.tessellon-1-0.tmp", "still being written");
    WriteAll(path + "/.tessellon-notes.tmp", "not ours");

    for (int kill = 0; kill < 7; ++kill) {
        const pid_t child = ::fork();
        if (child == 0) {
            RecordingHost host;
            try {
                BuildGallery(settings, host);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 25 * kill));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }

    // Whatever the machine's speed, one run surely dies in the middle of a page.
    const auto killedAtPage300 = [&settings] {
        const pid_t child = ::fork();
        if (child == 0) {
            RecordingHost host;
            host.onPump = [&host] {
                if (!host.calls.isEmpty() && host.calls.last() == "set 300")
                    ::raise(SIGKILL);
            };
            BuildGallery(settings, host);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status);
    };
    QVERIFY(killedAtPage300());
    // Pages take their names in batches: those of the batches before page 300 are in place.
    const int placed = 300 / static_cast<int>(ReplacingFile::MaxWaiting) *
                       static_cast<int>(ReplacingFile::MaxWaiting);
    QVERIFY(QFile::exists(path + "/" + PageNames(count)[placed - 1]));

    RecordingHost host;
    BuildGallery(settings, host);
    QCOMPARE(host.calls.last(), Question);

    QStringList expected = names + PageNames(count);
    expected << "style.css"
             << ".tessellon-1-0.tmp"
             << ".tessellon-notes.tmp";
    QStringList present = Files(path);
    expected.sort();
    present.sort();
    QCOMPARE(present, expected);
    for (const QString& page : PageNames(count))
        QVERIFY2(ReadAll(path + "/" + page).endsWith("</HTML>\r\n"), qPrintable(page));
    for (const QString& name : names)
        QCOMPARE(ReadAll(path + "/" + name), Jpeg + name.toLatin1());

    // Replacing pages, a run writes them without names as well: killed, it leaves nothing to
    // sweep, and the pages it did not reach are whole.
    QVERIFY(killedAtPage300());
    QCOMPARE(HiddenEntries(path), (QStringList{".tessellon-1-0.tmp", ".tessellon-notes.tmp"}));
    for (const QString& page : PageNames(count))
        QVERIFY2(ReadAll(path + "/" + page).endsWith("</HTML>\r\n"), qPrintable(page));
}

// A page name that was free when the run looked is never taken from a file that appeared
// under it since, and a page of the program's that the checks saw is replaced only as that very
// file: a file of the user's put in its place since stays. Another process acts from the run's
// pump; the run stops there, names the page, and the pages before it are whole. On a card
// (exFAT through FUSE) the pages have hidden names until complete, and the same holds.
void UserFilesTest::nameTakenDuringTheRunLeftAlone_data() {
    QTest::addColumn<bool>("onCard");
    QTest::addColumn<bool>("rerun");
    QTest::newRow("free name taken, local disk") << false << false;
    QTest::newRow("own page swapped, local disk") << false << true;
    QTest::newRow("free name taken, card") << true << false;
    QTest::newRow("own page swapped, card") << true << true;
}

void UserFilesTest::nameTakenDuringTheRunLeftAlone() {
    QFETCH(bool, onCard);
    QFETCH(bool, rerun);
    QTemporaryDir folder;
    std::optional<ExfatCard> card;
    MOUNT_CARD_IF(onCard, card);
    KeepWorkingFolder keep;
    const QString path = onCard ? card->Path() : folder.path();
    const QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    for (const QString& name : names)
        WriteAll(path + "/" + name, Jpeg + name.toLatin1());
    TGallerySettings settings = Pictures(path, names);
    if (rerun) {
        RecordingHost earlier;
        BuildGallery(settings, earlier);
        QCOMPARE(earlier.calls.last(), Question);
    }

    RecordingHost host;
    const QByteArray mine = "<html>written while the gallery was made</html>\n";
    bool done = false;
    host.onPump = [&] {
        if (done || !host.calls.contains("set 0"))
            return;
        done = true;
        // Another program saves its file under the page's name, as editors do: whole, then
        // renamed into place.
        const pid_t other = ::fork();
        if (other == 0) {
            const QByteArray saved = QFile::encodeName(path + "/02.html");
            const QByteArray scratch = QFile::encodeName(path + "/mine.tmp");
            const int fd = ::open(scratch.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            const bool written =
                fd >= 0 && ::write(fd, mine.constData(), mine.size()) == mine.size();
            ::close(fd);
            ::_exit(written && ::rename(scratch.constData(), saved.constData()) == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(other, &status, 0);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    BuildGallery(settings, host);
    QVERIFY(done);
    // On the card each page takes its name as soon as it is complete: the run ends there, in
    // the notice a page that cannot be opened gives.
    QStringList calls{"show 4", "set 0", "set 1", "set 2", "set 3",
                      "notice Ошибка создания файла! 02.html", "hide"};
    if (onCard)
        calls.removeAll("set 3");
    QCOMPARE(host.calls, calls);
    QCOMPARE(ReadAll(path + "/02.html"), mine);
    const QStringList pages = rerun ? QStringList{"01.html", "02.html", "03.html", "foto.html"}
                                    : QStringList{"01.html", "02.html", "foto.html"};
    QCOMPARE(Files(path).filter(".html"), pages);
    for (const char* page : {"foto.html", "01.html"})
        QVERIFY2(ReadAll(path + "/" + page).endsWith("</HTML>\r\n"), qPrintable(page));
    QCOMPARE(HiddenEntries(path), QStringList{});
}

void UserFilesTest::folderMovedWhileWritten_data() {
    QTest::addColumn<bool>("named"); // under a hidden name, as where no nameless file is made
    QTest::addColumn<bool>("replacing");
    QTest::newRow("nameless, new") << false << false;
    QTest::newRow("nameless, replacing") << false << true;
    QTest::newRow("hidden name, new") << true << false;
    QTest::newRow("hidden name, replacing") << true << true;
}

// A file takes its name in the folder it was opened in, even when that folder is moved and
// another put at its path before the file is complete: nothing lands in a folder the file was
// never meant for.
void UserFilesTest::folderMovedWhileWritten() {
    QFETCH(bool, named);
    QFETCH(bool, replacing);
    QTemporaryDir root;
    const QString opened = root.filePath("pics");
    const QString moved = root.filePath("moved");
    QVERIFY(QDir().mkdir(opened));
    if (replacing)
        WriteAll(opened + "/page.html", "old");
    ReplacingFile file;
    file.Open((opened + "/page.html").toStdString(),
              named ? ReplacingFile::Temporary::Named : ReplacingFile::Temporary::Anonymous);
    file.Write("new page");
    QVERIFY(QDir().rename(opened, moved));
    QVERIFY(QDir().mkdir(opened));
    file.Commit();
    QCOMPARE(ReadAll(moved + "/page.html"), QByteArray("new page"));
    QCOMPARE(Files(moved), QStringList{"page.html"});
    QCOMPARE(Files(opened), QStringList{});
}

// Where the file system gives no nameless files, the hidden temporary that a killed process
// left is removed by the next sweep; the one of a live process and foreign names stay.
void UserFilesTest::leftoversOfNamedTemporaries() {
    QTemporaryDir folder;
    const QString path = folder.path();
    WriteAll(path + "/page.html", "old");
    const pid_t child = ::fork();
    if (child == 0) {
        ReplacingFile file;
        try {
            file.Open((path + "/page.html").toStdString(), ReplacingFile::Temporary::Named);
        } catch (const EInOutError&) {
            ::_exit(1);
        }
        file.Write("half a page");
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(HiddenEntries(path).size(), 1);
    QVERIFY(HiddenEntries(path)[0].startsWith(QString(".tessellon-%1-").arg(child)));
    WriteAll(path + "/.tessellon-1-3.tmp", "a live process's");
    WriteAll(path + "/.tessellon-x-3.tmp", "not ours");

    QCOMPARE(ReplacingFile::SweepLeftovers(path.toStdString()), 1);
    QCOMPARE(HiddenEntries(path), QStringList({".tessellon-1-3.tmp", ".tessellon-x-3.tmp"}));
    QCOMPARE(ReadAll(path + "/page.html"), QByteArray("old"));

    // And the named way still puts a complete file in place, keeping the target's mode.
    ::chmod(QFile::encodeName(path + "/page.html").constData(), 0640);
    ReplacingFile file;
    file.Open((path + "/page.html").toStdString(), ReplacingFile::Temporary::Named);
    file.Write("new page");
    file.Commit();
    QCOMPARE(ReadAll(path + "/page.html"), QByteArray("new page"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path + "/page.html").constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0640u);
}

// An unprivileged user meets files and folders that are not theirs to write: nothing is
// replaced, and the run says which file it could not create.
void UserFilesTest::unwritableFiles_data() {
    QTest::addColumn<GallerySetup>("deny"); // as root, before the run as nobody
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("pagesAfter"); // empty: the folder as it was

    const auto own = [](const QString& path) { return QFile::encodeName(path); };
    const GallerySetup readOnlyFolder = [own](TGallerySettings&, const QString& folder) {
        ::chmod(own(folder).constData(), 0755); // root's, so nobody may only read it
    };
    QTest::newRow("read-only page")
        << GallerySetup([own](TGallerySettings&, const QString& folder) {
               // The folder is nobody's, the page in it nobody's but read-only.
               QCOMPARE(::chown(own(folder).constData(), 65534, 65534), 0);
               QCOMPARE(::chown(own(folder + "/01.html").constData(), 65534, 65534), 0);
               ::chmod(own(folder + "/01.html").constData(), 0444);
           })
        << QStringList{"show 3", "set 0", "set 1", "notice Ошибка создания файла! 01.html", "hide"}
        << "" << QStringList{"01.html", "foto.html"};
    QTest::newRow("another user's page in the user's folder")
        << GallerySetup([own](TGallerySettings&, const QString& folder) {
               // The folder is nobody's, the page in it root's, 0644.
               QCOMPARE(::chown(own(folder).constData(), 65534, 65534), 0);
           })
        << QStringList{"show 3", "set 0", "set 1", "notice Ошибка создания файла! 01.html", "hide"}
        << "" << QStringList{"01.html", "foto.html"};
    QTest::newRow("read-only folder")
        << readOnlyFolder
        << QStringList{"show 3", "set 0", "notice Ошибка создания файла! foto.html", "hide"} << ""
        << QStringList{};
    QTest::newRow("read-only folder, style sheet")
        << GallerySetup([readOnlyFolder](TGallerySettings& settings, const QString& folder) {
               readOnlyFolder(settings, folder);
               settings.StyleSheetPath = "style.css";
           })
        << QStringList{"show 3", "hide"} << "Cannot create file \"%1/style.css\". Permission denied"
        << QStringList{};
    // A shared folder (sticky, like /tmp) lets nobody write another user's page but not
    // replace it: the rename fails when the finished page is put in place, and the run ends in
    // the notice a page that cannot be opened gives.
    QTest::newRow("another user's page in a sticky folder")
        << GallerySetup([own](TGallerySettings&, const QString& folder) {
               // Root's folder, open to all but sticky; root's page, writable by all.
               ::chmod(own(folder).constData(), 01777);
               ::chmod(own(folder + "/01.html").constData(), 0666);
           })
        << QStringList{"show 3", "set 0", "set 1", "set 2",
                       "notice Ошибка создания файла! 01.html", "hide"}
        << "" << QStringList{"01.html", "foto.html"};
}

void UserFilesTest::unwritableFiles() {
    QFETCH(GallerySetup, deny);
    QFETCH(QStringList, calls);
    QFETCH(QString, failure);
    QFETCH(QStringList, pagesAfter);
    if (::geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("Needs root, to run the gallery as the unprivileged user nobody.");

    QTemporaryDir rootDir;
    KeepWorkingFolder keep;
    const QString root = QDir(rootDir.path()).canonicalPath();
    const QString path = root + "/pics";
    QDir(root).mkdir("pics");
    ::chmod(QFile::encodeName(root).constData(), 0755);
    for (const QString name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteAll(path + "/" + name, Jpeg + name.toLatin1());
    WriteAll(path + "/01.html", EarlierPage());
    WriteAll(path + "/style.css", "p{}\n");
    for (const QString& file : QDir(path).entryList(QDir::Files))
        ::chmod(QFile::encodeName(path + "/" + file).constData(), 0644);
    TGallerySettings settings = Pictures(path, {"a.jpg", "b.jpg", "c.jpg"});
    deny(settings, path);
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = Snapshot(path);

    const std::optional<QByteArray> report = ReportAsNobody([&] {
        RecordingHost host;
        QString failed;
        try {
            BuildGallery(settings, host);
        } catch (const std::exception& error) {
            failed = QString::fromUtf8(error.what());
        }
        return (host.calls.join('\n') + "\n--\n" + failed).toUtf8();
    });
    QVERIFY(report);

    const QStringList parts = QString::fromUtf8(*report).split("\n--\n");
    QCOMPARE(parts.value(0).split('\n'), calls);
    QCOMPARE(parts.value(1), QString(failure).replace("%1", path));
    if (pagesAfter.isEmpty())
        QCOMPARE(Snapshot(path), before);
    else
        QCOMPARE(Files(path).filter(".html"), pagesAfter);
    // What was there is as it was; a page that is new is whole.
    for (const QString& file : before.keys())
        QCOMPARE(ReadAll(path + "/" + file), before[file]);
    for (const QString& page : pagesAfter)
        if (!before.contains(page))
            QVERIFY2(ReadAll(path + "/" + page).endsWith("</HTML>\r\n"), qPrintable(page));
    QCOMPARE(HiddenEntries(path), QStringList{});
}

// A page or the style-sheet copy keeps the mode and group only of a regular file it replaces.
// A link planted under its name (to /dev/null, to someone's file open to all) is replaced by an
// ordinary new file, and what it pointed to stays as it was.
void UserFilesTest::replacedFileKindAndMode_data() {
    QTest::addColumn<QString>("name"); // a page ("foto.html", "01.html") or the copy "site.css"
    QTest::addColumn<Plant>("plant");  // what is under the name before the run
    QTest::addColumn<uint>("mode");    // the name's mode after the run, umask 022
    QTest::addColumn<gid_t>("group");  // the name's group after the run; 0: the user's own
    QTest::addColumn<bool>("needsRoot");

    const auto mode = [](const QByteArray& target, mode_t bits) {
        return ::chmod(target.constData(), bits) == 0;
    };
    const Plant linkToNull = [](const QByteArray& target, const QByteArray&, const QByteArray&) {
        return ::symlink("/dev/null", target.constData()) == 0;
    };
    // An earlier page of this program with the given mode.
    const auto page = [mode](mode_t bits, gid_t group) {
        return Plant([mode, bits, group](const QByteArray& target, const QByteArray& earlierPage,
                                         const QByteArray&) {
            WriteAll(QFile::decodeName(target), earlierPage);
            return mode(target, bits) &&
                   (group == 0 || ::chown(target.constData(), uid_t(-1), group) == 0);
        });
    };

    // An earlier page of another user's (nobody's) with the given mode, given first: a change
    // of owner clears set-id bits.
    const auto othersPage = [](mode_t bits) {
        return Plant(
            [bits](const QByteArray& target, const QByteArray& earlierPage, const QByteArray&) {
                WriteAll(QFile::decodeName(target), earlierPage);
                return ::chown(target.constData(), 65534, gid_t(-1)) == 0 &&
                       ::chmod(target.constData(), bits) == 0;
            });
    };

    QTest::newRow("page over a link to /dev/null")
        << "foto.html" << linkToNull << 0644u << gid_t(0) << false;
    QTest::newRow("page over a link to nothing")
        << "foto.html"
        << Plant([](const QByteArray& target, const QByteArray&, const QByteArray& elsewhere) {
               return ::symlink((elsewhere + ".gone").constData(), target.constData()) == 0;
           })
        << 0644u << gid_t(0) << false;
    QTest::newRow("page over a link to a 0777 page")
        << "foto.html"
        << Plant([mode](const QByteArray& target, const QByteArray& earlierPage,
                        const QByteArray& elsewhere) {
               WriteAll(QFile::decodeName(elsewhere), earlierPage);
               return mode(elsewhere, 0777) &&
                      ::symlink(elsewhere.constData(), target.constData()) == 0;
           })
        << 0644u << gid_t(0) << false;
    QTest::newRow("page over a named pipe")
        << "foto.html"
        << Plant([mode](const QByteArray& target, const QByteArray&, const QByteArray&) {
               return ::mkfifo(target.constData(), 0666) == 0 && mode(target, 0666);
           })
        << 0644u << gid_t(0) << false;
    QTest::newRow("page over a device")
        << "foto.html"
        << Plant([mode](const QByteArray& target, const QByteArray&, const QByteArray&) {
               return ::mknod(target.constData(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 && // null
                      mode(target, 0666);
           })
        << 0644u << gid_t(0) << true;
    QTest::newRow("copy over a link to /dev/null")
        << "site.css" << linkToNull << 0644u << gid_t(0) << false;
    QTest::newRow("earlier page keeps its mode")
        << "foto.html" << page(0640, 0) << 0640u << gid_t(0) << false;
    QTest::newRow("earlier page keeps its group")
        << "foto.html" << page(0664, 65534) << 0664u << gid_t(65534) << true;
    // The first page replaced is of the usual mode and group, the second not.
    QTest::newRow("second page keeps its mode")
        << "01.html" << page(0600, 0) << 0600u << gid_t(0) << false;
    QTest::newRow("second page keeps its group")
        << "01.html" << page(0644, 65534) << 0644u << gid_t(65534) << true;
    // Only the permission bits pass on, and the write bits for others only from the user's own.
    QTest::newRow("own set-id sticky page: 0777 kept")
        << "foto.html" << page(07777, 0) << 0777u << gid_t(0) << false;
    QTest::newRow("own page open to all stays so")
        << "01.html" << page(0666, 0) << 0666u << gid_t(0) << false;
    QTest::newRow("another user's 6777 page")
        << "foto.html" << othersPage(06777) << 0755u << gid_t(0) << true;
    QTest::newRow("another user's 0666 page")
        << "01.html" << othersPage(0666) << 0644u << gid_t(0) << true;
    QTest::newRow("another user's 0660 page")
        << "01.html" << othersPage(0660) << 0640u << gid_t(0) << true;
}

void UserFilesTest::replacedFileKindAndMode() {
    QFETCH(QString, name);
    QFETCH(Plant, plant);
    QFETCH(uint, mode);
    QFETCH(gid_t, group);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("Needs root, to make a device or give a file to another user or group.");

    QTemporaryDir rootDir;
    KeepWorkingFolder keep;
    const QString root = QDir(rootDir.path()).canonicalPath();
    const QString pics = root + "/pics";
    QDir(root).mkpath("pics");
    QDir(root).mkpath("elsewhere");
    WriteAll(root + "/elsewhere/site.css", "a{}\n");
    TGallerySettings settings = Pictures(pics, {"a.jpg", "b.jpg"});
    if (name == "site.css")
        settings.StyleSheetPath = (root + "/elsewhere/site.css").toStdString();
    // A page of an earlier run, to plant where a page of this program is expected.
    {
        RecordingHost host;
        BuildGallery(settings, host);
    }
    const QByteArray earlierPage = ReadAll(pics + "/foto.html");
    const QByteArray target = QFile::encodeName(pics + "/" + name);
    QVERIFY(::unlink(target.constData()) == 0);
    // A file of the user's elsewhere, which a planted link may point to.
    const QByteArray elsewhere = QFile::encodeName(root + "/elsewhere/shared.html");
    QVERIFY(plant(target, earlierPage, elsewhere));
    struct stat info {};
    const bool elsewhereUsed = ::stat(elsewhere.constData(), &info) == 0;
    const mode_t elsewhereMode = info.st_mode & 07777;

    const mode_t savedMask = ::umask(022);
    RecordingHost host;
    BuildGallery(settings, host);
    ::umask(savedMask);
    QCOMPARE(host.calls, Succeeded(2));

    QCOMPARE(::lstat(target.constData(), &info), 0);
    QVERIFY2(S_ISREG(info.st_mode), "not an ordinary file");
    QCOMPARE(info.st_mode & 07777, mode);
    QCOMPARE(info.st_gid, group != 0 ? group : ::getegid());
    QVERIFY(ReadAll(QFile::decodeName(target))
                .endsWith(name == "site.css" ? "a{}\r\n" : "</HTML>\r\n"));
    if (elsewhereUsed) {
        QCOMPARE(ReadAll(QFile::decodeName(elsewhere)), earlierPage);
        QCOMPARE(::stat(elsewhere.constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, elsewhereMode);
    }
    QCOMPARE(::stat("/dev/null", &info), 0);
    QVERIFY(S_ISCHR(info.st_mode));
    QCOMPARE(HiddenUnder(root), QStringList{});
}

// In a folder shared with others, a file of the leftover pattern whose process is gone is
// removed only when it is the user's own: another user's is theirs to remove.
void UserFilesTest::othersLeftoversKept() {
    if (::geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("Needs root, to give a leftover to another user.");
    QTemporaryDir folder;
    const QString path = folder.path();
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const QString own = QString(".tessellon-%1-1.tmp").arg(gone);
    const QString others = QString(".tessellon-%1-2.tmp").arg(gone);
    WriteAll(path + "/" + own, "left by a killed run of ours");
    WriteAll(path + "/" + others, "nobody's");
    QCOMPARE(::chown(QFile::encodeName(path + "/" + others).constData(), 65534, 65534), 0);

    QCOMPARE(ReplacingFile::SweepLeftovers(path.toStdString()), 1);
    QCOMPARE(HiddenEntries(path), QStringList{others});
    QCOMPARE(ReadAll(path + "/" + others), QByteArray("nobody's"));
}

void UserFilesTest::picturesByTheirFirstBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("picture");
    auto bytes = [](const char* text, int size) { return QByteArray(text, size); };

    QTest::newRow("JPEG") << Jpeg << true;
    QTest::newRow("PNG") << Png << true;
    QTest::newRow("GIF87a") << QByteArray("GIF87a\x01\x00") << true;
    QTest::newRow("GIF89a") << QByteArray("GIF89a\x01\x00") << true;
    QTest::newRow("WebP") << bytes("RIFF\x24\0\0\0WEBPVP8 ", 16) << true;
    QTest::newRow("WAVE is RIFF but no picture") << bytes("RIFF\x24\0\0\0WAVEfmt ", 16) << false;
    QTest::newRow("TIFF little-endian") << bytes("II*\0\x08\0\0\0", 8) << true;
    QTest::newRow("TIFF big-endian") << bytes("MM\0*\0\0\0\x08", 8) << true;
    QTest::newRow("BMP") << bytes("BM\x36\x00\x0C\x00\0\0\0\0\x36\0\0\0", 14) << true;
    QTest::newRow("text beginning BM") << QByteArray("BMX { color: red }") << false;
    QTest::newRow("HEIC") << bytes("\0\0\0\x18"
                                   "ftypheic\0\0\0\0mif1heic",
                                   24)
                          << true;
    QTest::newRow("AVIF") << bytes("\0\0\0\x1C"
                                   "ftypavif\0\0\0\0avifmif1miaf",
                                   28)
                          << true;
    QTest::newRow("HEIF by compatible brand") << bytes("\0\0\0\x18"
                                                       "ftypmiaf\0\0\0\0miafmif1",
                                                       24)
                                              << true;
    QTest::newRow("HEIF brand only in the minor version") << bytes("\0\0\0\x18"
                                                                   "ftypisom"
                                                                   "heic"
                                                                   "isomiso2",
                                                                   24)
                                                          << false;
    QTest::newRow("MP4 is ftyp but no picture") << bytes("\0\0\0\x18"
                                                         "ftypisom\0\0\0\0isomiso2",
                                                         24)
                                                << false;
    QTest::newRow("page") << QByteArray("<HTML>\r\n<HEAD>\r\n") << false;
    QTest::newRow("style sheet") << QByteArray("p { color: red; }\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("JPEG cut short") << QByteArray("\xFF\xD8") << false;
}

void UserFilesTest::picturesByTheirFirstBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, picture);
    QCOMPARE(LooksLikePicture(std::string_view(bytes.constData(), bytes.size())), picture);
}

// In a folder shared with others (group-writable, or open to all and sticky), another user puts
// a link to the user's private file under the style sheet's name while the run looks at its
// files: the sheet is never read through it, whatever fs.protected_symlinks says, and nothing
// of the private file reaches the picture folder. A link of the user's own, or of the shared
// folder's owner, is followed as before.
void UserFilesTest::styleSheetThroughAnotherUsersLink_data() {
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<int>("protectedSymlinks"); // -1: as the system has it
    QTest::addColumn<uid_t>("linkOwner");       // and the shared folder's owner, below
    QTest::addColumn<uid_t>("folderOwner");
    QTest::addColumn<bool>("followed");

    for (const uint mode : {02775u, 01777u})
        for (const int rule : {0, 1})
            QTest::addRow("another user's link, folder %o, protected_symlinks=%d", mode, rule)
                << mode << rule << uid_t(65534) << ::geteuid() << false;
    QTest::newRow("the user's own link") << 0755u << -1 << ::geteuid() << ::geteuid() << true;
    QTest::newRow("a link of the shared folder's owner")
        << 02775u << 0 << uid_t(65534) << uid_t(65534) << true;
}

void UserFilesTest::styleSheetThroughAnotherUsersLink() {
    QFETCH(uint, folderMode);
    QFETCH(int, protectedSymlinks);
    QFETCH(uid_t, linkOwner);
    QFETCH(uid_t, folderOwner);
    QFETCH(bool, followed);
    const bool others = linkOwner != ::geteuid() || folderOwner != ::geteuid();
    if (others && ::geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("Needs root, to act as a second user (nobody) in a shared folder.");
    std::optional<ProtectedSymlinks> rule;
    if (protectedSymlinks >= 0) {
        rule.emplace(protectedSymlinks);
        if (!rule->Set())
            SKIP_OR_FAIL_IN_CI("Needs root, to set fs.protected_symlinks.");
    }

    QTemporaryDir rootDir;
    KeepWorkingFolder keep;
    const QString root = QDir(rootDir.path()).canonicalPath();
    ::chmod(QFile::encodeName(root).constData(), 0755);
    QDir(root).mkpath("pics");
    QDir(root).mkpath("private");
    QDir(root).mkpath("shared");
    const QByteArray shared = QFile::encodeName(root + "/shared");
    // The shared group is nobody's where a second user takes part; an ordinary user running
    // the row of its own link can give its folder only to a group of its own.
    QCOMPARE(::chown(shared.constData(), folderOwner, others ? 65534 : ::getegid()), 0);
    QCOMPARE(::chmod(shared.constData(), folderMode), 0);
    const QByteArray secret = "password = hunter2\n";
    WriteAll(root + "/private/notes.txt", secret);
    ::chmod(QFile::encodeName(root + "/private/notes.txt").constData(), 0600);
    // In a sticky folder another user cannot replace the user's sheet, only take a name first.
    const QByteArray sheet = shared + "/style.css";
    if (!(folderMode & S_ISVTX))
        WriteAll(QFile::decodeName(sheet), "p {}\n");
    WriteAll(root + "/pics/a.jpg", Jpeg + "a");

    TGallerySettings settings = Pictures(root + "/pics", {"a.jpg"});
    settings.StyleSheetPath = sheet.toStdString();
    RecordingHost host;
    bool planted = false;
    host.onPump = [&] {
        if (planted)
            return;
        planted = true;
        // The second user's program, between the run's look at the sheet and its copy.
        const QByteArray target = QFile::encodeName(root + "/private/notes.txt");
        const auto plant = [&] {
            const QByteArray link = shared + "/.planted";
            return ::symlink(target.constData(), link.constData()) == 0 &&
                           ::rename(link.constData(), sheet.constData()) == 0
                       ? 0
                       : 1;
        };
        if (linkOwner == ::geteuid())
            QCOMPARE(plant(), 0);
        else
            QCOMPARE(AsNobody(plant), 0);
    };
    QString failure;
    try {
        BuildGallery(settings, host);
    } catch (const EFOpenError& error) {
        failure = QString::fromUtf8(error.what());
    }
    QVERIFY(planted);
    struct stat info {};
    QCOMPARE(::lstat(sheet.constData(), &info), 0);
    QVERIFY(S_ISLNK(info.st_mode));
    QCOMPARE(info.st_uid, linkOwner);
    if (followed) {
        QCOMPARE(failure, QString());
        QCOMPARE(ReadAll(root + "/pics/style.css"), QByteArray("password = hunter2\r\n"));
        // As private as what it copies.
        QCOMPARE(::stat(QFile::encodeName(root + "/pics/style.css").constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0600u);
    } else {
        QCOMPARE(failure, "Файл стилей открывается через ссылку другого пользователя и не будет "
                          "прочитан: " +
                              QFile::decodeName(sheet));
        QCOMPARE(host.calls, (QStringList{"show 1", "hide"}));
        QCOMPARE(Files(root + "/pics"), QStringList{"a.jpg"});
    }
    QCOMPARE(HiddenUnder(root), QStringList{});
}

// The copy lets nobody read what the sheet does not let them: its group and others get at most
// the sheet's bits, whether the copy is new (umask 022) or replaces an earlier one.
void UserFilesTest::copyNoWiderThanItsSource_data() {
    QTest::addColumn<uint>("source");
    QTest::addColumn<uint>("earlier"); // of an earlier copy; 0: none
    QTest::addColumn<uint>("copy");

    QTest::newRow("private sheet") << 0600u << 0u << 0600u;
    QTest::newRow("sheet for the group") << 0640u << 0u << 0640u;
    QTest::newRow("sheet for all") << 0644u << 0u << 0644u;
    QTest::newRow("sheet for all but the group") << 0604u << 0u << 0604u;
    QTest::newRow("private sheet over a copy for all") << 0600u << 0644u << 0600u;
    QTest::newRow("sheet for all over a private copy") << 0644u << 0600u << 0600u;
    QTest::newRow("sheet open to all, written by the group") << 0666u << 0u << 0644u;
}

void UserFilesTest::copyNoWiderThanItsSource() {
    QFETCH(uint, source);
    QFETCH(uint, earlier);
    QFETCH(uint, copy);

    QTemporaryDir rootDir;
    KeepWorkingFolder keep;
    const QString root = QDir(rootDir.path()).canonicalPath();
    QDir(root).mkpath("pics");
    QDir(root).mkpath("sheets");
    WriteAll(root + "/sheets/site.css", "p {}\n");
    QCOMPARE(::chmod(QFile::encodeName(root + "/sheets/site.css").constData(), source), 0);
    const QByteArray copied = QFile::encodeName(root + "/pics/site.css");
    if (earlier != 0) {
        WriteAll(QFile::decodeName(copied), "an earlier copy\n");
        QCOMPARE(::chmod(copied.constData(), earlier), 0);
    }
    TGallerySettings settings = Pictures(root + "/pics", {"a.jpg"});
    settings.StyleSheetPath = (root + "/sheets/site.css").toStdString();
    const mode_t savedMask = ::umask(022);
    RecordingHost host;
    BuildGallery(settings, host);
    ::umask(savedMask);
    QCOMPARE(host.calls, Succeeded(1));
    QCOMPARE(ReadAll(QFile::decodeName(copied)), QByteArray("p {}\r\n"));
    struct stat info {};
    QCOMPARE(::stat(copied.constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, copy);
}

// While the copy is written it is open to its owner only, with or without a name, and it is
// given its permissions once complete: a watcher that opens every new file meets nothing.
void UserFilesTest::hiddenCopyOwnerOnlyUntilComplete() {
    QTemporaryDir rootDir;
    KeepWorkingFolder keep;
    const QString root = QDir(rootDir.path()).canonicalPath();
    QDir(root).mkpath("pics");
    WriteAll(root + "/sheet.css", QByteArray(3 * 65536 + 1, 'a'));
    ::chmod(QFile::encodeName(root + "/sheet.css").constData(), 0644);
    TGallerySettings settings = Pictures(root + "/pics", {"a.jpg"});
    settings.StyleSheetPath = (root + "/sheet.css").toStdString();
    RecordingHost host;
    QStringList seen; // of the copy, at each offer while it is written
    QStringList readable;
    host.onPump = [&] {
        if (host.calls.contains("set 0"))
            return; // the pages' turn
        const QMap<QString, mode_t> open = OpenFilesIn(root + "/pics");
        for (auto file = open.cbegin(); file != open.cend(); ++file) {
            seen << file.key();
            if (file.value() & 077)
                readable << QString("%1 %2").arg(file.key()).arg(file.value(), 0, 8);
        }
    };
    const mode_t savedMask = ::umask(022);
    BuildGallery(settings, host);
    ::umask(savedMask);
    QCOMPARE(seen.size(), 4); // one offer per buffer
    QVERIFY2(readable.isEmpty(), qPrintable(readable.join(", ")));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(root + "/pics/sheet.css").constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0644u);

    // Under a hidden name, as where the file system gives no nameless files.
    const std::string target = (root + "/pics/named.css").toStdString();
    struct stat source {};
    QCOMPARE(::stat(QFile::encodeName(root + "/sheet.css").constData(), &source), 0);
    ReplacingFile file;
    file.LimitPermissionsTo(source);
    file.Open(target, ReplacingFile::Temporary::Named);
    file.Write("p {}\r\n");
    const QStringList hidden = HiddenEntries(root + "/pics");
    QCOMPARE(hidden.size(), 1);
    QCOMPARE(::stat(QFile::encodeName(root + "/pics/" + hidden[0]).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0600u);
    file.Commit();
    QCOMPARE(::stat(target.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0644u);
}

// Another program saves or cuts the sheet while the run copies it (at the run's offer after a
// buffer): the copy is one whole version of it, read again if need be, or the run refuses.
void UserFilesTest::styleSheetChangedWhileCopied_data() {
    QTest::addColumn<int>("changes"); // how many times the sheet is saved anew, once per offer
    QTest::addColumn<bool>("copied");

    QTest::newRow("saved once, shorter, in place") << 1 << true;
    QTest::newRow("saved twice") << 2 << true;
    QTest::newRow("saved at every read") << 1000 << false;
}

void UserFilesTest::styleSheetChangedWhileCopied() {
    QFETCH(int, changes);
    QFETCH(bool, copied);

    QTemporaryDir rootDir;
    KeepWorkingFolder keep;
    const QString root = QDir(rootDir.path()).canonicalPath();
    QDir(root).mkpath("pics");
    const QString sheet = root + "/sheet.css";
    QByteArray old;
    while (old.size() < 3 * 65536)
        old += "old { color: red; }\n";
    WriteAll(sheet, old);
    WriteAll(root + "/pics/sheet.css", "an earlier copy\r\n");
    TGallerySettings settings = Pictures(root + "/pics", {"a.jpg"});
    settings.StyleSheetPath = sheet.toStdString();

    RecordingHost host;
    int saved = 0;
    QByteArray last;
    host.onPump = [&] {
        // Only while the run has the sheet open: during its copy.
        if (saved == changes || !OpenFilesIn(root).contains(sheet))
            return;
        ++saved;
        last = QByteArray("new").repeated(saved) + " { color: blue; }\n";
        last = last.repeated(70000 / last.size());
        const pid_t editor = ::fork();
        if (editor == 0) {
            // Saved in place, as many editors do: cut, then written.
            const int fd = ::open(QFile::encodeName(sheet).constData(), O_WRONLY | O_TRUNC);
            ::_exit(fd >= 0 && ::write(fd, last.constData(), last.size()) == last.size() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(editor, &status, 0);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    QString failure;
    try {
        BuildGallery(settings, host);
    } catch (const EFOpenError& error) {
        failure = QString::fromUtf8(error.what());
    }
    QVERIFY(saved > 0);
    if (copied) {
        QCOMPARE(failure, QString());
        QCOMPARE(saved, changes);
        QVERIFY(ReadAll(root + "/pics/sheet.css") == QByteArray(last).replace("\n", "\r\n"));
    } else {
        QCOMPARE(failure, "Файл стилей изменялся во время копирования, копия не создана: " + sheet);
        QCOMPARE(ReadAll(root + "/pics/sheet.css"), QByteArray("an earlier copy\r\n"));
        QCOMPARE(Files(root + "/pics"), QStringList{"sheet.css"});
    }
    QCOMPARE(HiddenUnder(root), QStringList{});
}

// Once the run has looked at the picture folder, another process renames it away and puts
// another folder, or a link to one, at its path: the run writes into the folder it checked,
// and the other folder's hand-written pages stay as they are.
void UserFilesTest::folderSwappedAfterTheChecks_data() {
    QTest::addColumn<bool>("link"); // a link at the path, else the other folder itself
    QTest::addColumn<bool>("onCard");
    QTest::newRow("another folder at its path") << false << false;
    QTest::newRow("a link at its path") << true << false;
    // exFAT has no links.
    QTest::newRow("another folder at its path, card") << false << true;
}

void UserFilesTest::folderSwappedAfterTheChecks() {
    QFETCH(bool, link);
    QFETCH(bool, onCard);
    QTemporaryDir rootDir;
    std::optional<ExfatCard> card;
    MOUNT_CARD_IF(onCard, card);
    KeepWorkingFolder keep;
    const QString root = onCard ? card->Path() : QDir(rootDir.path()).canonicalPath();
    const QString pics = root + "/pics";
    const QString other = root + "/other";
    QDir(root).mkpath("pics");
    QDir(root).mkpath("other");
    const QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"};
    for (const QString& name : names)
        WriteAll(pics + "/" + name, Jpeg + name.toLatin1());
    WriteAll(pics + "/style.css", "p {}\n");
    const QByteArray mine = "<html><body>my own page</body></html>\n";
    WriteAll(other + "/foto.html", mine);
    WriteAll(other + "/05.html", mine);
    WriteAll(other + "/style.css", "mine {}\n");
    TGallerySettings settings = Pictures(pics, names);
    settings.StyleSheetPath = "style.css";
    {
        RecordingHost earlier;
        BuildGallery(settings, earlier);
    }
    const QMap<QString, QByteArray> others = Snapshot(other);
    settings.UnderPhotoText = "second run";

    RecordingHost host;
    bool swapped = false;
    host.onPump = [&] {
        if (swapped)
            return;
        swapped = true;
        const pid_t mover = ::fork();
        if (mover == 0) {
            const QByteArray from = QFile::encodeName(pics);
            const QByteArray away = QFile::encodeName(root + "/moved");
            const QByteArray to = QFile::encodeName(other);
            const bool moved = ::rename(from.constData(), away.constData()) == 0;
            ::_exit(moved && (link ? ::symlink(to.constData(), from.constData())
                                   : ::rename(to.constData(), from.constData())) == 0
                        ? 0
                        : 1);
        }
        int status = 0;
        ::waitpid(mover, &status, 0);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    BuildGallery(settings, host);
    QVERIFY(swapped);
    QCOMPARE(host.calls, Succeeded(names.size()));
    QCOMPARE(Snapshot(link ? other : pics), others);
    for (const QString& page : PageNames(names.size()))
        QVERIFY2(ReadAll(root + "/moved/" + page).contains("second run"), qPrintable(page));
    QCOMPARE(ReadAll(root + "/moved/style.css"), QByteArray("p {}\r\n"));
    QCOMPARE(HiddenUnder(root), QStringList{});
}

// exFAT counts a name's length in UTF-16 units (255), not bytes: a Cyrillic name of 265 bytes
// is a name it takes, one of 256 units is not; and a page whose head names a style sheet of 220
// CJK characters (a head far past 2 KiB) is known again as the program's own on the next run,
// which replaces it.
void UserFilesTest::longNamesOnACard_data() {
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<QString>("styleSheet"); // copied from off the card
    QTest::addColumn<QString>("notice");     // empty: both runs go through

    QTest::newRow("first page of 265 bytes, 135 units") << QString("а").repeated(130) + ".html"
                                                        << ""
                                                        << "";
    QTest::newRow("first page of 256 units") << QString("日").repeated(251) + ".html"
                                             << ""
                                             << "notice Ошибка создания файла! %1";
    QTest::newRow("style sheet of 220 CJK characters")
        << "foto.html" << QString("日").repeated(220) + ".css"
        << "";
}

void UserFilesTest::longNamesOnACard() {
    QFETCH(QString, firstPage);
    QFETCH(QString, styleSheet);
    QFETCH(QString, notice);
    ExfatCard card;
    if (!card.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(card.Why()));
    KeepWorkingFolder keep;
    const QString pics = card.Path();
    const QStringList photos{"IMG_0001.JPG", "IMG_0002.JPG"};
    for (const QString& photo : photos)
        WriteAll(pics + "/" + photo, Jpeg + photo.toUtf8());
    TGallerySettings settings = Pictures(pics, photos);
    settings.FirstPageName = QFile::encodeName(firstPage).toStdString();
    if (!styleSheet.isEmpty()) {
        // A folder of its own on the card: no other file system here takes the name.
        QVERIFY(QDir(pics).mkdir("sheets"));
        WriteAll(pics + "/sheets/" + styleSheet, "p {}\n");
        settings.StyleSheetPath = QFile::encodeName(pics + "/sheets/" + styleSheet).toStdString();
    }
    for (int run = 0; run < 2; ++run) {
        RecordingHost host;
        BuildGallery(settings, host);
        if (!notice.isEmpty()) {
            QCOMPARE(host.calls, (QStringList{"show 2", "set 0", notice.arg(firstPage), "hide"}));
            QCOMPARE(Files(pics), photos);
            break;
        }
        QCOMPARE(host.calls, Succeeded(photos.size()));
        QVERIFY(ReadAll(pics + "/" + firstPage).endsWith("</HTML>\r\n"));
        if (!styleSheet.isEmpty())
            QCOMPARE(ReadAll(pics + "/" + styleSheet), QByteArray("p {}\r\n"));
    }
    QCOMPARE(HiddenEntries(pics), QStringList{});
}

// A card gives no nameless files: each page is written under a hidden name. A run killed in the
// middle of a page leaves that one hidden file, the pages before it whole under their names;
// the next run removes it.
void UserFilesTest::killedRunOnACard() {
    ExfatCard card;
    if (!card.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(card.Why()));
    KeepWorkingFolder keep;
    const QString pics = card.Path();
    QStringList photos;
    for (int i = 0; i < 40; ++i)
        photos << QString("IMG_%1.JPG").arg(i, 4, 10, QChar('0'));
    for (const QString& photo : photos)
        WriteAll(pics + "/" + photo, Jpeg + photo.toUtf8());
    const TGallerySettings settings = Pictures(pics, photos);
    const pid_t child = ::fork();
    if (child == 0) {
        RecordingHost host;
        host.onPump = [&host] {
            if (!host.calls.isEmpty() && host.calls.last() == "set 30")
                ::raise(SIGKILL);
        };
        BuildGallery(settings, host);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFSIGNALED(status));
    const QStringList hidden = HiddenEntries(pics);
    QCOMPARE(hidden.size(), 1);
    QVERIFY(hidden[0].startsWith(QString(".tessellon-%1-").arg(child)));
    const QStringList pages = PageNames(photos.size());
    for (int i = 0; i < 30; ++i)
        QVERIFY2(ReadAll(pics + "/" + pages[i]).endsWith("</HTML>\r\n"), qPrintable(pages[i]));
    QVERIFY(!QFile::exists(pics + "/" + pages[30]));

    RecordingHost host;
    BuildGallery(settings, host);
    QCOMPARE(host.calls, Succeeded(photos.size()));
    QCOMPARE(HiddenEntries(pics), QStringList{});
}

QTEST_APPLESS_MAIN(UserFilesTest)
#include "tst_userfiles.moc"
