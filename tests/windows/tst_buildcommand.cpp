// `tessellon --build` run as a user runs it, without any display: the same files as the window
// writes, its refusals and exit statuses, a stop by Ctrl+C or SIGTERM, --dry-run against the
// build that follows it, and --help, --version and a wrong option.
#include "../TestFsMount.h"
#include "../TestSupport.h"
#include "../gallery/JpegFixture.h"
#include "ProgramRun.h"
#include "platform/FileList.h"
#include "platform/FilterBox.h"
#include "platform/MessageBoxes.h"
#include "platform/SpinEdit.h"
#include "windows/StartUp.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a row's folder name, given as raw bytes, into a QString path with QFile's file-name
// decoding. This lets the Windows-1251 row name a folder whose bytes are not UTF-8.
QString PathOf(const QByteArray& bytes) {
    return QFile::decodeName(bytes);
}

// A small photo, different for each seed, with or without GPS coordinates.
QByteArray Photo(int seed, bool gps = false, int width = 96, int height = 64) {
    // The hue is (seed * 47) % 360; for example, seed 3 gives 141. With the default 96x64 size,
    // the dark rectangle sits at (24, 16) and is 48x21, with blue 20 + seed % 200. Each seed
    // therefore gives different pixels and different bytes.
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor::fromHsv((seed * 47) % 360, 200, 220));
    QPainter painter(&image);
    painter.fillRect(width / 4, height / 4, width / 2, height / 3, QColor(20, 20, 20 + seed % 200));
    painter.end();
    JpegOptions options;
    // Odd seeds pass 6 and even seeds pass 1 to ExifBlock, so neighbouring photos carry different
    // Exif blocks.
    options.exif = ExifBlock(seed % 2 ? 6 : 1, gps);
    return EncodeJpeg(image, options);
}

// Every entry below folder, "web/" included, by its path, with its bytes; hidden ones too.
QMap<QString, QByteArray> Contents(const QString& folder) {
    // Keys are paths relative to folder, such as "web/a.jpg". This lets two folders under
    // different parents be compared key by key. Hidden files are included so that a leftover
    // temporary makes the comparison fail.
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        contents.insert(QDir(folder).relativeFilePath(path), ReadAll(path));
    }
    return contents;
}

// What a file is now: its inode and modification time; a replaced file has another inode.
struct Identity {
    // Together, inode and nanosecond modification time tell apart a file left alone, one rewritten
    // in place, and one replaced by another file under the same name.
    ino_t inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const Identity&) const = default;
};

QMap<QString, Identity> Identities(const QString& folder) {
    QMap<QString, Identity> identities;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat describes a symbolic link itself, not its target. A path that lstat fails on is
        // left out of the map. Keys here are absolute paths, unlike those in Contents.
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
            identities.insert(path, {info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 +
                                                      info.st_mtim.tv_nsec});
    }
    return identities;
}

// Every page under a page's name ends as a page ends, every copy as a JPEG ends; no hidden
// temporary is left in the folder or in web/.
void VerifyWholeFilesOnly(const QString& folder) {
    // A page is whole only if it ends with "</HTML>" and a CRLF. A page cut short by a stop would
    // fail this check.
    for (const QFileInfo& page : QDir(folder).entryInfoList({"*.html"}, QDir::Files))
        QVERIFY2(ReadAll(page.filePath()).endsWith("</HTML>\r\n"), qPrintable(page.fileName()));
    for (const QFileInfo& copy : QDir(folder + "/web").entryInfoList(QDir::Files))
        QVERIFY2(ReadAll(copy.filePath()).endsWith("\xFF\xD9"), qPrintable(copy.fileName()));
    // No hidden entry may remain in the folder or in web/, so an interrupted write must not leave
    // its temporary behind.
    QCOMPARE(HiddenEntries(folder), QStringList());
    QCOMPARE(HiddenEntries(folder + "/web"), QStringList());
}

} // namespace

class BuildCommandTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root_;

    // The canonical path resolves symbolic links, such as a linked temporary directory, so paths
    // built here match the paths the program prints.
    QString Root() const { return QDir(root_->path()).canonicalPath(); }

private slots:
    void initTestCase() { QApplication::setApplicationName("Tessellon"); }
    // Each test function and each data row gets a fresh root open to every user. The message-box
    // hook is enabled so that boxes raised by the window are recorded and answered instead of
    // blocking.
    void init() {
        root_ = OpenToEveryone();
        QVERIFY(root_->isValid());
        MessageBoxHook::Enable(true);
    }
    // Resetting the QTemporaryDir removes the root and everything the row wrote under it.
    void cleanup() {
        root_.reset();
        MessageBoxHook::Enable(false);
    }

    // The same folder built through the window and through --build with the same settings:
    // every file, copies included, is the same. Each row sets controls ("name=value"; a check
    // box or radio button takes "on" or "off", the filter box its entry's text) and the options
    // that stand for them.
    void sameAsTheWindow_data();
    void sameAsTheWindow();

    // Refusals and failures: the window's texts on stderr, the exit status, nothing written.
    void refusals_data();
    void refusals();

    // A build stopped by Ctrl+C or SIGTERM during the copies or the pages: it exits 130 or 143
    // and leaves whole files only, and no hidden temporary.
    void stopAtChosenMoments_data();
    void stopAtChosenMoments();

    // On a terminal the progress is one line of stderr redrawn in place, gone at the end; the
    // copies are counted, then the pages. (Elsewhere stderr stays empty: sameAsTheWindow.)
    void progressOnATerminal_data();
    void progressOnATerminal();

    // A volume that stops answering while pages are written: SIGTERM, the volume answers again,
    // the program exits 143 and nothing is half-written.
    void stoppedOnADeadVolume();

    // --dry-run writes nothing, and lists exactly what the build after it creates, replaces
    // and refuses.
    void dryRunListsWhatTheBuildDoes_data();
    void dryRunListsWhatTheBuildDoes();

    // --open hands the first page to the desktop's opener; without it nothing is opened.
    void openFirstPage_data();
    void openFirstPage();

    // --help and --version print on stdout and exit 0 without a display; a wrong option gives
    // the usage on stderr and exit 2.
    void helpVersionAndWrongOptions_data();
    void helpVersionAndWrongOptions();
};

void BuildCommandTest::sameAsTheWindow_data() {
    // Each row's control settings and its options describe the same settings, one for the window
    // and one for the command line, so the two builds must agree.
    QTest::addColumn<QByteArray>("folder");  // its name, as bytes
    QTest::addColumn<QStringList>("photos"); // names of real photos
    QTest::addColumn<QStringList>("others"); // other files in the folder
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QStringList>("options");

    const QStringList photos{"a.jpg", "b.jpg", "c.jpg"};
    QTest::newRow("defaults") << QByteArray("pics") << photos << QStringList() << QStringList()
                              << QStringList();
    QTest::newRow("links at the bottom")
        << QByteArray("pics") << photos << QStringList() << QStringList{"RadioButton2=on"}
        << QStringList{"--links-at-bottom"};
    QTest::newRow("previous/next links and their texts")
        << QByteArray("pics") << photos << QStringList()
        << QStringList{"NextBack=on", "pr=« назад", "ne=вперёд »"}
        << QStringList{"--prev-next", "--prev-text=« назад", "--next-text", "вперёд »"};
    QTest::newRow("no click to the next page")
        << QByteArray("pics") << photos << QStringList() << QStringList{"Clickimg=off"}
        << QStringList{"--no-click-to-next"};
    QTest::newRow("alt text with a quote")
        << QByteArray("pics") << photos << QStringList() << QStringList{"AltText=Дальше \"→\""}
        << QStringList{"--alt-text=Дальше \"→\""};
    QTest::newRow("first page name")
        << QByteArray("pics") << photos << QStringList() << QStringList{"filename=index.htm"}
        << QStringList{"--first-page=index.htm"};
    QTest::newRow("links per row") << QByteArray("pics") << photos << QStringList()
                                   << QStringList{"Spin1=2"} << QStringList{"--links-per-row=2"};
    QTest::newRow("active link colour")
        << QByteArray("pics") << photos << QStringList() << QStringList{"colored=#ffcc00"}
        << QStringList{"--active-colour=#ffcc00"};
    QTest::newRow("style sheet") << QByteArray("pics") << photos << QStringList{"site.css"}
                                 << QStringList{"csspath=@/site.css"}
                                 << QStringList{"--style-sheet=@/site.css"};
    QTest::newRow("body attributes")
        << QByteArray("pics") << photos << QStringList() << QStringList{"bodytext=class=\"тёмная\""}
        << QStringList{"--body=class=\"тёмная\""};
    QTest::newRow("separator") << QByteArray("pics") << photos << QStringList()
                               << QStringList{"siparator= · "} << QStringList{"--separator= · "};
    QTest::newRow("text under the photo")
        << QByteArray("pics") << photos << QStringList() << QStringList{"podimage=<p>Лето</p>"}
        << QStringList{"--under-photo=<p>Лето</p>"};
    QTest::newRow("All Files") << QByteArray("pics") << photos << QStringList{"notes.txt"}
                               << QStringList{"FilterComboBox1=All Files"}
                               << QStringList{"--filter=all"};
    QTest::newRow("web copies") << QByteArray("pics") << photos << QStringList()
                                << QStringList{"webcopies=on"} << QStringList{"--web-copies"};
    QTest::newRow("captions from descriptions")
        << QByteArray("pics") << photos << QStringList{photos[1] + ".txt"}
        << QStringList{"captions=on"} << QStringList{"--captions"};
    QTest::newRow("order by date") << QByteArray("pics") << photos << QStringList()
                                   << QStringList{"bydate=on"} << QStringList{"--by-date"};
    QTest::newRow("overview") << QByteArray("pics") << photos << QStringList()
                              << QStringList{"overview=on"} << QStringList{"--overview"};
    QTest::newRow("overview with copies, names with #, % and spaces")
        << QByteArray("100% #1 альбом") << QStringList{"день #1.jpg", "50% off.jpg", "a  b.jpg"}
        << QStringList() << QStringList{"webcopies=on", "overview=on"}
        << QStringList{"--web-copies", "--overview"};
    // Empty values such as "--alt-text=" must clear a setting just as an empty field does in the
    // window. "--links-per-row" again takes its value as the next argument.
    QTest::newRow("every setting at once")
        << QByteArray("pics") << photos << QStringList{"site.css"}
        << QStringList{"RadioButton2=on",     "NextBack=on",  "pr=назад",
                       "ne=вперёд",           "Clickimg=off", "AltText=",
                       "filename=start.html", "Spin1=1",      "colored=red",
                       "csspath=@/site.css",  "bodytext=",    "siparator=",
                       "podimage=",           "webcopies=on"}
        << QStringList{"--links-at-bottom",
                       "--prev-next",
                       "--prev-text=назад",
                       "--next-text=вперёд",
                       "--no-click-to-next",
                       "--alt-text=",
                       "--first-page=start.html",
                       "--links-per-row",
                       "1",
                       "--active-colour=red",
                       "--style-sheet=@/site.css",
                       "--body=",
                       "--separator=",
                       "--under-photo=",
                       "--web-copies"};
    // The folder name is given as raw bytes that are not UTF-8, so both builds must cope with a
    // name that PathOf cannot read as UTF-8.
    QTest::newRow("a Windows-1251 folder name, with copies")
        << QByteArray("\xD4\xEE\xF2\xEE \xEB\xE5\xF2\xEE") << photos << QStringList()
        << QStringList{"webcopies=on"} << QStringList{"--web-copies"};
    QTest::newRow("names with #, % and spaces, with copies")
        << QByteArray("100% #1 альбом")
        << QStringList{"день #1.jpg", "50% off.jpg", " lead and trail .jpg", "a  b.jpg"}
        << QStringList() << QStringList{"webcopies=on"} << QStringList{"--web-copies"};
}

void BuildCommandTest::sameAsTheWindow() {
    QFETCH(QByteArray, folder);
    QFETCH(QStringList, photos);
    QFETCH(QStringList, others);
    QFETCH(QStringList, controls);
    QFETCH(QStringList, options);

    // The same files side by side, under two parents, so the folders' own names are the same.
    const QString byWindow = Root() + "/window/" + PathOf(folder);
    const QString byTerminal = Root() + "/terminal/" + PathOf(folder);
    for (const QString& place : {byWindow, byTerminal}) {
        QVERIFY(QDir().mkpath(place));
        // The seed restarts at 0 in each place, so the n-th photo gets the same bytes in both
        // folders.
        int seed = 0;
        for (const QString& photo : photos)
            WriteAll(place + "/" + photo, Photo(++seed));
        for (const QString& other : others)
            WriteAll(place + "/" + other,
                     other.endsWith(".css") ? "body { color: red }\n" : "a note\n");
        // The photos and their copies keep the same times in both folders.
        for (const QString& photo : photos) {
            const QByteArray path = QFile::encodeName(place + "/" + photo);
            // Both timestamps are set to the same fixed second, in both folders, so that any
            // output derived from file times, such as date order, cannot differ between the two
            // builds.
            const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        }
    }

    {
        // The window lives only inside this block, so it is destroyed before the command-line run
        // below.
        ProgramWindows windows(QFile::encodeName(byWindow));
        windows.Show();
        TForm1& form = windows.Form1;
        for (const QString& control : controls) {
            // The entry is split at the first "=". For example, "bodytext=class=\"тёмная\"" gives
            // the name bodytext and the value class="тёмная". Any "@" in the value becomes the
            // window's folder.
            const qsizetype equals = control.indexOf('=');
            const QString name = control.left(equals);
            const QString value = QString(control.mid(equals + 1)).replace("@", byWindow);
            QWidget* widget = form.findChild<QWidget*>(name);
            QVERIFY2(widget, qPrintable(name));
            // Spin1 is also found as a QLineEdit elsewhere, so the SpinEdit test must come first.
            // Otherwise setText would be used instead of SetValue.
            if (auto* spin = qobject_cast<SpinEdit*>(widget))
                spin->SetValue(value.toInt());
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                edit->setText(value);
            else if (auto* box = qobject_cast<QCheckBox*>(widget))
                box->setChecked(value == "on");
            else if (auto* radio = qobject_cast<QRadioButton*>(widget))
                radio->setChecked(value == "on");
            else if (auto* filter = qobject_cast<FilterBox*>(widget))
                filter->setCurrentText(value);
            else
                QFAIL(qPrintable("no way to set " + name));
        }
        // The question after a build is answered No, so the window opens nothing.
        MessageBoxHook::AnswerNext(false); // "Просмотреть результат ?"
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        const auto shown = MessageBoxHook::TakeShown();
        // Exactly one box, the closing question, may be shown. Any error box raised by the window
        // would make the count two.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("question"));
    }

    QStringList arguments{"--build"};
    for (const QString& option : options)
        arguments << QString(option).replace("@", byTerminal);
    arguments << byTerminal;
    // The command runs with no display, waits up to 60 s, and gets -1 from Ended if it does not
    // end by itself.
    const Run run = Program(arguments);
    // When stderr is not a terminal the program prints no progress, so any text on stderr is an
    // error.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    const int copies = options.contains("--web-copies") ? int(photos.size()) : 0;
    QString firstPage = "foto.html";
    // "--first-page=" is 13 characters long, so mid(13) is the name; for example,
    // "--first-page=index.htm" gives "index.htm".
    for (const QString& option : options)
        if (option.startsWith("--first-page="))
            firstPage = option.mid(13);
    // With the overview, the line names it after the first page.
    const QString overview =
        options.contains("--overview") ? ", обзор: " + byTerminal + "/index.html" : QString();
    // For the defaults row the expected output is "страниц: 3, копий: 0, первая страница:
    // <folder>/foto.html" and a newline. With --filter=all, the other files count as pages too;
    // for example, 3 photos plus notes.txt give 4.
    QCOMPARE(run.out,
             QString("страниц: %1, копий: %2, первая страница: %3/%4%5\n")
                 .arg(photos.size() + (options.contains("--filter=all") ? others.size() : 0))
                 .arg(copies)
                 .arg(byTerminal, firstPage, overview));

    const QMap<QString, QByteArray> window = Contents(byWindow);
    const QMap<QString, QByteArray> terminal = Contents(byTerminal);
    // The key lists are compared first, so a file present on only one side fails with both lists
    // shown. Equal keys are then compared byte for byte.
    QCOMPARE(terminal.keys(), window.keys());
    for (auto it = window.cbegin(); it != window.cend(); ++it)
        QVERIFY2(terminal.value(it.key()) == it.value(), qPrintable(it.key()));
    // web/ holds the copies and the overview's thumbnails.
    QCOMPARE(QDir(byTerminal + "/web").exists(), copies > 0 || options.contains("--overview"));
}

void BuildCommandTest::refusals_data() {
    QTest::addColumn<QString>("setUp");       // what the folder holds besides a.jpg and b.jpg
    QTest::addColumn<QStringList>("options"); // before the folder
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // what stderr says; "@" stands for the folder
    QTest::addColumn<bool>("pages");    // whether pages are written

    // A file named like a page but not written by the build must stop the whole build before
    // anything is written.
    QTest::newRow("a user's file under a page's name")
        << "user's 01.html" << QStringList() << false << 1
        << "tessellon: @: Файл не является страницей галереи и не будет перезаписан: 01.html\n"
        << false;
    // Only the prefix is fixed here, because the rest of the message names a file and carries the
    // system's error text.
    QTest::newRow("a read-only folder")
        << "read-only" << QStringList() << true << 1 << "tessellon: @: " << false;
    QTest::newRow("an empty folder")
        << "empty" << QStringList() << false << 1 << "tessellon: @: Выбранная директория пуста!\n"
        << false;
    QTest::newRow("a missing folder")
        << "missing" << QStringList() << false << 1
        << "tessellon: @: Не удаётся открыть папку \"@\". Нет такого файла или папки.\n"
        << false;
    // Exit status 3 is kept for photos with coordinates, apart from 1 for failures and 2 for usage
    // errors.
    QTest::newRow("coordinates")
        << "gps" << QStringList() << false << 3
        << "tessellon: @: у этих фотографий есть координаты места съёмки, галерея не создана "
           "(--keep-location опубликует их, --web-copies опубликует копии без них): b.jpg\n"
        << false;
    QTest::newRow("coordinates, --keep-location")
        << "gps" << QStringList{"--keep-location"} << false << 0 << "" << true;
    QTest::newRow("coordinates, --web-copies")
        << "gps" << QStringList{"--web-copies"} << false << 0 << "" << true;
    QTest::newRow("a photo that cannot be read, with copies: built, and told")
        << "unreadable" << QStringList{"--web-copies"} << false << 0 << "tessellon: @: " << true;
    // In this set-up b.jpg is cut short, so it gets no copy. Its coordinates would then be
    // published in the original, so the build refuses without --keep-location.
    QTest::newRow("coordinates in a photo that gets no copy")
        << "gps, no copy" << QStringList{"--web-copies"} << false << 3
        << "tessellon: @: у этих фотографий есть координаты места съёмки, а уменьшенных копий "
           "нет, галерея не создана (--keep-location опубликует их): b.jpg\n"
        << false;
    QTest::newRow("coordinates in a photo that gets no copy, --keep-location")
        << "gps, no copy" << QStringList{"--web-copies", "--keep-location"} << false << 0
        << "tessellon: @: " << true;
    QTest::newRow("a style sheet that cannot be read")
        << "" << QStringList{"--style-sheet=@/gone.css"} << false << 1
        << "tessellon: @: Cannot open file \"@/gone.css\". No such file or directory.\n"
        << false;
    QTest::newRow("a wrong option")
        << "" << QStringList{"--bogus"} << false << 2
        << "tessellon: неизвестный параметр «--bogus».\n\nИспользование:" << false;
    QTest::newRow("a text that is not UTF-8")
        << "Windows-1251 text" << QStringList() << false << 2
        << "tessellon: значение --alt-text не в UTF-8" << false;
    QTest::newRow("links per row out of range")
        << "" << QStringList{"--links-per-row=100"} << false << 2
        << "tessellon: значение --links-per-row должно быть числом от 1 до 99" << false;
    // The row expects --first-page to take the folder as its value, which leaves no folder to
    // build, so the error is the same as when no folder is given.
    QTest::newRow("an option without its value")
        << "" << QStringList{"--first-page"} << false << 2
        << "tessellon: укажите хотя бы одну папку." << false;
    QTest::newRow("no folder") << "no folder" << QStringList() << false << 2
                               << "tessellon: укажите хотя бы одну папку.\n\nИспользование:"
                               << false;
}

void BuildCommandTest::refusals() {
    QFETCH(QString, setUp);
    QFETCH(QStringList, options);
    QFETCH(bool, asNobody);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(bool, pages);
    // Running as nobody needs root. Otherwise the row is skipped, or fails when running in CI.
    if (asNobody && ::geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("Needs root, to run the program as another user than the folder's.");

    const QString folder = Root() + "/pics";
    // The "missing" set-up makes no folder at all. "empty" makes the folder but writes no photos.
    if (setUp != "missing")
        QVERIFY(QDir().mkpath(folder));
    if (setUp != "empty" && setUp != "missing") {
        WriteAll(folder + "/a.jpg", Photo(1));
        // Cut short after its Exif block: the place can be read, the picture cannot.
        const QByteArray located = Photo(2, true);
        // b.jpg depends on the set-up. It may be non-JPEG bytes. It may be a photo with
        // coordinates that keeps only the bytes before the first FF DB marker. In any other case
        // it is a whole photo, with coordinates only when the set-up is "gps".
        WriteAll(folder + "/b.jpg", setUp == "unreadable" ? QByteArray("not a JPEG")
                                    : setUp == "gps, no copy"
                                        ? located.left(located.indexOf("\xFF\xDB"))
                                        : Photo(2, setUp == "gps"));
    }
    if (setUp == "user's 01.html")
        WriteAll(folder + "/01.html", "<p>my notes</p>\n");
    // This snapshot is compared at the end for rows that must leave the folder untouched.
    const QMap<QString, QByteArray> before = Contents(folder);

    QStringList arguments{"--build"};
    for (const QString& option : options)
        arguments << QString(option).replace("@", folder);
    if (setUp != "no folder")
        arguments << folder;
    // Bytes that are not UTF-8 cannot pass through a QString: a shell passes them on.
    const Run run = [&] {
        if (setUp != "Windows-1251 text")
            return Program(arguments, asNobody);
        QProcess shell;
        shell.setProcessEnvironment(WithoutDisplay());
        shell.setWorkingDirectory(QDir::tempPath());
        // In sh -c, $0 is the program's path and $1 is the folder. printf turns the octal escapes
        // into the option's bytes, which are not UTF-8. exec replaces the shell, so the status
        // seen is the program's own.
        shell.start(
            "/bin/sh",
            {"-c", "exec \"$0\" --build \"$(printf '\\055\\055alt-text=\\322\\345\\352')\" \"$1\"",
             TESSELLON_PROGRAM, folder});
        return Ended(shell);
    }();
    QCOMPARE(run.status, status);
    const QString expected = QString(error).replace("@", folder);
    // An empty expectation requires an empty stderr. Otherwise only the prefix is fixed, because
    // messages such as the read-only one go on with system-dependent text.
    if (expected.isEmpty())
        QCOMPARE(run.err, QString());
    else
        QVERIFY2(run.err.startsWith(expected), qPrintable(run.err));
    if (setUp == "unreadable")
        QVERIFY2(run.err.contains("b.jpg") && !run.err.contains("?\n"), qPrintable(run.err));
    if (status == 0) {
        // Both a.jpg and b.jpg become pages, so a success begins by counting 2.
        QVERIFY(run.out.startsWith("страниц: 2, "));
    } else {
        QCOMPARE(run.out, QString());
    }
    // Here the refusal comes after the copies and before any page. Copies may therefore exist, but
    // no page may exist, and all that was written must be whole.
    if (!pages && setUp == "gps, no copy") {
        // Asked after the copies, before any page: the copies made stay, whole.
        QCOMPARE(QDir(folder).entryList({"*.html"}, QDir::Files), QStringList());
        VerifyWholeFilesOnly(folder);
        return;
    }
    // A refused build must leave every file's bytes exactly as they were, and add no file.
    if (!pages) {
        QCOMPARE(Contents(folder), before);
        return;
    }
    // A build that went ahead writes at least the first page and the first numbered page.
    QVERIFY(QFile::exists(folder + "/foto.html"));
    QVERIFY(QFile::exists(folder + "/01.html"));
    VerifyWholeFilesOnly(folder);
}

void BuildCommandTest::stopAtChosenMoments_data() {
    QTest::addColumn<bool>("copies");
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C during the copies") << true << int(SIGINT);
    QTest::newRow("SIGTERM during the copies") << true << int(SIGTERM);
    QTest::newRow("Ctrl+C during the pages") << false << int(SIGINT);
    QTest::newRow("SIGTERM during the pages") << false << int(SIGTERM);
}

void BuildCommandTest::stopAtChosenMoments() {
    QFETCH(bool, copies);
    QFETCH(int, signal);
    const QString folder = Root() + "/pics";
    QVERIFY(QDir().mkpath(folder));
    // Enough work that the build is still at it when the signal comes: copies of photos large
    // enough to take a while each, or many pages.
    if (copies) {
        // Sixty 2400x1600 copies, or twenty thousand pages, keep the build busy long enough for
        // the signal to arrive mid-run.
        const QByteArray large = Photo(1, false, 2400, 1600);
        for (int i = 0; i < 60; ++i)
            WriteAll(folder + QString("/p%1.jpg").arg(i, 3, 10, QChar('0')), large);
    } else {
        for (int i = 0; i < 20000; ++i)
            WriteAll(folder + QString("/p%1.jpg").arg(i, 5, 10, QChar('0')), {});
    }
    QProcess program;
    // Start is used instead of Program, so the test can signal the process while it is still
    // running. 99 is the highest links-per-row value the program accepts.
    Start(program, {"--build", copies ? "--web-copies" : "--links-per-row=99", folder});
    QVERIFY(program.waitForStarted());
    // The moment: the first copy or page has taken its name.
    const QString first = copies ? folder + "/web" : folder;
    QElapsedTimer waited;
    waited.start();
    // Polls every 5 ms until the first copy or page appears, 60 s pass, or the program ends. If it
    // ended early, the comparison below fails instead of sending a signal to a finished process.
    while (QDir(first)
               .entryList(copies ? QStringList{"*.jpg"} : QStringList{"*.html"}, QDir::Files)
               .isEmpty() &&
           waited.elapsed() < 60000 && program.state() == QProcess::Running)
        QTest::qWait(5);
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), signal);
    const Run run = Ended(program);
    // The status is 128 plus the signal: 130 for SIGINT (2) and 143 for SIGTERM (15).
    QCOMPARE(run.status, 128 + signal);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains("сборка прервана"), qPrintable(run.err));
    // Only part was done, and all of it whole.
    if (copies)
        QVERIFY(QDir(folder + "/web").entryList(QDir::Files).size() < 60);
    else
        QVERIFY(QDir(folder).entryList({"*.html"}, QDir::Files).size() < 20000);
    VerifyWholeFilesOnly(folder);
}

void BuildCommandTest::progressOnATerminal_data() {
    QTest::addColumn<bool>("copies");
    QTest::addColumn<QStringList>("lines"); // each shown at least once, in this order
    // Each expected line is searched for after the redraw sequence: a carriage return followed by
    // erase-to-end-of-line.
    QTest::newRow("pages") << false << QStringList{"страницы: 0 из 100"};
    QTest::newRow("copies, then pages")
        << true << QStringList{"уменьшенные копии: 0 из 100", "страницы: 0 из 100"};
}

void BuildCommandTest::progressOnATerminal() {
    QFETCH(bool, copies);
    QFETCH(QStringList, lines);
    const QString folder = Root() + "/pics";
    QVERIFY(QDir().mkpath(folder));
    const QByteArray photo = Photo(1, false, 640, 480);
    for (int i = 0; i < 100; ++i)
        WriteAll(folder + QString("/p%1.jpg").arg(i, 3, 10, QChar('0')), photo);
    int terminal = -1;
    int side = -1;
    // openpty gives a master end (terminal), read by the test, and a slave end (side). The child's
    // stderr is put on the slave end, so the program sees a terminal.
    QVERIFY(::openpty(&terminal, &side, nullptr, nullptr, nullptr) == 0);
    const auto closeBoth = qScopeGuard([&] {
        ::close(terminal);
        ::close(side);
    });
    QProcess program;
    // The modifier runs in the child before exec. Start installs its own modifier only when
    // asNobody is set, so with the default false this one stays in place.
    program.setChildProcessModifier([side] { ::dup2(side, STDERR_FILENO); });
    Start(program, {"--build", copies ? "--web-copies" : "--no-web-copies", folder});
    // What the terminal shows is read as it comes, so the program never waits on a full one.
    QByteArray shown;
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    const auto take = [&] {
        char buffer[4096];
        for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, got);
    };
    // The terminal is drained every 20 ms while waiting, plus once after the end. A full terminal
    // buffer would otherwise block the program's writes.
    while (!program.waitForFinished(20))
        take();
    take();
    QCOMPARE(program.exitCode(), 0);
    const QString text = QString::fromUtf8(shown);
    qsizetype at = 0;
    for (const QString& line : lines) {
        // Each search starts where the previous line was found, so the lines must appear in the
        // listed order.
        at = text.indexOf("\r\033[K" + line, at);
        QVERIFY2(at >= 0, qPrintable(line + " in " + text));
    }
    // The line is wiped before the program ends, and nothing else was written.
    QVERIFY2(text.endsWith("\r\033[K"), qPrintable(text));
    // Splitting on the redraw sequence leaves the pieces of text drawn. None of them may contain a
    // newline, so progress never scrolls.
    QCOMPARE(text.split("\r\033[K", Qt::SkipEmptyParts).filter("\n"), QStringList());
}

void BuildCommandTest::stoppedOnADeadVolume() {
    // Why() explains why the test file system could not be mounted. When it is non-empty, the test
    // is skipped, or fails in CI.
    TestFsMount mount({});
    if (!mount.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(mount.Why()));
    const QString backing = mount.Backing();
    for (int i = 0; i < 3000; ++i)
        WriteAll(backing + QString("/p%1.jpg").arg(i, 4, 10, QChar('0')), {});
    QProcess program;
    // The build goes through the mount's path, while the test watches the backing folder directly,
    // so checking does not touch the volume that will stop answering.
    Start(program, {"--build", mount.Path()});
    QVERIFY(program.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (QDir(backing).entryList({"*.html"}, QDir::Files).isEmpty() && waited.elapsed() < 60000 &&
           program.state() == QProcess::Running)
        QTest::qWait(5);
    // Once the volume stops answering, 300 ms later the program must still be running, blocked on
    // the volume rather than having ended.
    mount.StopAnswering();
    QTest::qWait(300);
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    // It waits for the volume: nothing it holds is left half-done.
    QTest::qWait(500);
    // SIGTERM was sent while the program was blocked. After the volume answers again, the program
    // must finish the file it holds and then exit 143.
    mount.Answer();
    const Run run = Ended(program, 30000);
    QCOMPARE(run.status, 143);
    QVERIFY(QDir(backing).entryList({"*.html"}, QDir::Files).size() < 3000);
    VerifyWholeFilesOnly(backing);
}

void BuildCommandTest::dryRunListsWhatTheBuildDoes_data() {
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");

    QTest::newRow("a new gallery") << "" << QStringList() << 0;
    QTest::newRow("a new gallery with copies and a style sheet")
        << "" << QStringList{"--web-copies", "--style-sheet=@/site.css"} << 0;
    QTest::newRow("a re-run with copies, one photo changed")
        << "built, b.jpg changed" << QStringList{"--web-copies"} << 0;
    QTest::newRow("a re-run with fewer pages under another first name")
        << "built" << QStringList{"--first-page=index.html"} << 0;
    // The build's own pages past the new end, and copies whose photo is gone, are removed.
    QTest::newRow("a re-run with fewer photos")
        << "built without copies, c.jpg d.jpg deleted" << QStringList() << 0;
    QTest::newRow("a re-run with copies, one photo deleted")
        << "built, b.jpg deleted" << QStringList{"--web-copies"} << 0;
    QTest::newRow("refused: a user's file under a page's name")
        << "user's 01.html" << QStringList() << 1;
    QTest::newRow("a new gallery with the overview") << "" << QStringList{"--overview"} << 0;
    QTest::newRow("refused: a user's index.html, with the overview")
        << "user's index.html" << QStringList{"--overview"} << 1;
    QTest::newRow("refused: coordinates") << "gps" << QStringList() << 3;
    QTest::newRow("refused: a read-only folder") << "read-only" << QStringList() << 1;
}

void BuildCommandTest::dryRunListsWhatTheBuildDoes() {
    QFETCH(QString, setUp);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    // The folder is root's, so the user nobody may not write in it.
    const bool asNobody = setUp == "read-only";
    if (asNobody && ::geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("Needs root, to run the program as another user than the folder's.");
    const QString folder = Root() + "/pics";
    QVERIFY(QDir().mkpath(folder));
    // Photos a.jpg to d.jpg use seeds 0 to 3. In the gps row only c.jpg (i == 2) carries
    // coordinates.
    for (int i = 0; i < 4; ++i)
        WriteAll(folder + QString("/%1.jpg").arg(QChar('a' + i)),
                 Photo(i, setUp == "gps" && i == 2));
    WriteAll(folder + "/site.css", "body { color: red }\n");
    if (setUp == "user's 01.html")
        WriteAll(folder + "/01.html", "<p>my notes</p>\n");
    if (setUp == "user's index.html")
        WriteAll(folder + "/index.html", "<p>my own index</p>\n");
    QStringList withFolder;
    for (const QString& option : options)
        withFolder << QString(option).replace("@", folder);
    // A first real build makes the "re-run" rows start from a gallery made earlier. It must
    // succeed, or the comparison that follows means nothing.
    if (setUp.startsWith("built")) {
        const QStringList copies =
            setUp.startsWith("built without copies") ? QStringList() : QStringList{"--web-copies"};
        QCOMPARE(Program(QStringList{"--build"} + copies + QStringList{folder}).status, 0);
        if (setUp.contains("b.jpg changed")) {
            // A byte after the picture's end and the time set back: a change the clock's tick
            // cannot hide.
            QFile photo(folder + "/b.jpg");
            QVERIFY(photo.open(QIODevice::Append));
            QCOMPARE(photo.write("\0", 1), 1);
            photo.close();
            const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
            QCOMPARE(
                ::utimensat(AT_FDCWD, QFile::encodeName(folder + "/b.jpg").constData(), times, 0),
                0);
        }
        if (setUp.endsWith(" deleted"))
            for (const QString& photo : setUp.section(", ", 1).chopped(8).split(' '))
                QVERIFY(QFile::remove(folder + "/" + photo));
    }

    const QMap<QString, Identity> before = Identities(folder);
    const Run dry =
        Program(QStringList{"--build", "--dry-run"} + withFolder + QStringList{folder}, asNobody);
    // The dry run must give the build's status and print nothing on stderr. It also must not
    // create, replace or remove any file.
    QCOMPARE(dry.status, status);
    QCOMPARE(dry.err, QString());
    QCOMPARE(Identities(folder), before);

    const Run real = Program(QStringList{"--build"} + withFolder + QStringList{folder}, asNobody);
    QCOMPARE(real.status, status);
    const QMap<QString, Identity> after = Identities(folder);
    // Comparing identities before and after the real build yields "создать", "заменить" and
    // "удалить" lines with absolute paths. These are exactly the lines the dry run must have
    // listed.
    QStringList done;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()))
            done << "создать " + it.key();
        else if (before.value(it.key()) != it.value())
            done << "заменить " + it.key();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            done << "удалить " + it.key();
    // Files are removed only in the rows that deleted photos, so the removal branch is covered
    // both ways.
    QCOMPARE(done.filter(QRegularExpression("^удалить ")).isEmpty(), !setUp.endsWith(" deleted"));
    QStringList listed = dry.out.split('\n', Qt::SkipEmptyParts);
    QStringList refused = listed.filter(QRegularExpression("^отказ "));
    for (const QString& line : refused)
        listed.removeAll(line);
    listed.sort();
    done.sort();
    // The two lists are sorted, so the order in which the dry run lists its actions does not
    // matter.
    QCOMPARE(listed, done);
    // A dry run lists refusals only when the build then fails.
    QCOMPARE(refused.isEmpty(), status == 0);
    // A refusal of the checks is the one the build then gives, word for word; a folder that
    // cannot be written in is told as such, where the build names the file it failed on.
    QStringList told = real.err.split('\n', Qt::SkipEmptyParts);
    for (QString& line : told)
        line.replace(QRegularExpression("^tessellon: "), "отказ ");
    // The build's word on what it removed is no refusal.
    told.removeIf([](const QString& line) {
        return line.contains(": Удалены устаревшие файлы прошлых запусков: ");
    });
    // As nobody, the dry run reports the whole folder as not writable, while the build fails on
    // its first page, so the two texts differ.
    if (asNobody) {
        QCOMPARE(refused, QStringList{"отказ " + folder +
                                      ": папка недоступна для записи (Нет прав доступа): "
                                      "сборка не создаст ни одного файла"});
        QCOMPARE(told, QStringList{"отказ " + folder + ": Ошибка создания файла! foto.html"});
    } else {
        QCOMPARE(refused, told);
    }
}

void BuildCommandTest::openFirstPage_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("opener"); // the opener's exit status
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("notice");
    QTest::newRow("without --open") << false << true << 0 << false << false;
    QTest::newRow("--open with a display") << true << true << 0 << true << false;
    QTest::newRow("--open, no program for pages") << true << true << 3 << true << true;
    QTest::newRow("--open without a display or a terminal") << true << false << 0 << false << true;
}

void BuildCommandTest::openFirstPage() {
    QFETCH(bool, open);
    QFETCH(bool, display);
    QFETCH(int, opener);
    QFETCH(bool, opened);
    QFETCH(bool, notice);
    const QString folder = Root() + "/мои фото";
    QVERIFY(QDir().mkpath(folder));
    WriteAll(folder + "/a.jpg", Photo(1));
    // An opener that notes what it was asked to open.
    const QString bin = Root() + "/bin";
    QVERIFY(QDir().mkpath(bin));
    // The fake opener appends its first argument to "asked" under the root and exits with the
    // row's status; for example, 3 stands for a failed opener.
    WriteAll(bin + "/xdg-open", QString("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1/asked'\nexit %2\n")
                                    .arg(Root())
                                    .arg(opener)
                                    .toUtf8());
    QVERIFY(QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
    QProcessEnvironment environment = WithoutDisplay();
    environment.insert("PATH", bin + ":" + environment.value("PATH"));
    // DISPLAY only needs to be set; no server answers it, because the opener is the fake one.
    if (display)
        environment.insert("DISPLAY", ":99");
    QStringList arguments{"--build"};
    if (open)
        arguments << "--open";
    const Run run = Program(arguments << folder, false, environment);
    QCOMPARE(run.status, 0);
    // When no opener ran, "asked" was never written, and the row expects the "<missing>" that
    // ReadAll gives for it.
    QCOMPARE(ReadAll(Root() + "/asked"),
             opened
                 ? QByteArray("file://" + QUrl::toPercentEncoding(QFile::encodeName(folder), "/") +
                              "/foto.html\n")
                 : QByteArray("<missing>"));
    // The notice names the first page, both when the opener fails and when there is neither a
    // display nor a terminal to open it on.
    QCOMPARE(run.err, notice ? "tessellon: Не найдена программа для просмотра HTML-файлов. Галерея "
                               "создана, её первая страница: " +
                                   folder + "/foto.html\n"
                             : QString());
}

void BuildCommandTest::helpVersionAndWrongOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // how stdout begins
    QTest::addColumn<QString>("err"); // how stderr begins
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Использование:\n"
                            << "";
    // -h is honoured after a folder too, with help on stdout and exit 0.
    QTest::newRow("-h after a folder") << QStringList{"pics", "-h"} << 0 << "Использование:\n"
                                       << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Tessellon 1.0.1 — "
                               << "";
    QTest::newRow("an unknown option")
        << QStringList{"--bogus"} << 2 << QString()
        << "tessellon: неизвестный параметр «--bogus».\n\nИспользование:\n";
    // "-style fusion" is taken as Qt's own option and passed over, so the unknown option reported
    // is "-x", after the folder.
    QTest::newRow("an unknown option after Qt's own")
        << QStringList{"-style", "fusion", "pics", "-x"} << 2 << QString()
        << "tessellon: неизвестный параметр «-x».\n\nИспользование:\n";
    QTest::newRow("--build without a folder")
        << QStringList{"--build", "--web-copies"} << 2 << QString()
        << "tessellon: укажите хотя бы одну папку.\n\nИспользование:\n";
}

void BuildCommandTest::helpVersionAndWrongOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run run = Program(arguments);
    QCOMPARE(run.status, status);
    // An empty expectation requires the stream to be empty; otherwise only its beginning is fixed.
    QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.startsWith(out), qPrintable(run.out));
    QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.startsWith(err), qPrintable(run.err));
    // The usage names every option of the build with the window's name for it.
    const QString usage = run.out + run.err;
    // Whichever stream carries the usage, it must list every build option and the filter's "All
    // Files" entry.
    if (usage.contains("Использование:"))
        for (const char* option : {"--links-at-bottom",
                                   "--prev-next",
                                   "--prev-text",
                                   "--next-text",
                                   "--no-click-to-next",
                                   "--alt-text",
                                   "--first-page",
                                   "--links-per-row",
                                   "--active-colour",
                                   "--style-sheet",
                                   "--body",
                                   "--separator",
                                   "--under-photo",
                                   "--filter",
                                   "All Files",
                                   "--web-copies",
                                   "--keep-location",
                                   "--open",
                                   "--dry-run",
                                   "--remove-gallery",
                                   "Пример"})
            QVERIFY2(usage.contains(option), option);
}

QTEST_MAIN(BuildCommandTest)
#include "tst_buildcommand.moc"
