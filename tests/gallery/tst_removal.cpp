// Taking a gallery back: only pages by their head and marked web copies go, on a disk and on a
// card, as the user and as another user; a file changed after the look stays.
#include "ExfatCard.h"
#include "RemovalFolder.h"

#include "gallery/base/Errors.h"
#include "gallery/removal/GalleryRemoval.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using removal::Entry;

namespace {

constexpr uid_t Nobody = 65534;
const char* const OtherUser = "tessellon-other";

// Every file under root by its path relative to root, with its bytes; links as links.
QMap<QString, QByteArray> Snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            files.insert(name, "link to " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            files.insert(name, "folder");
        else
            files.insert(name, ReadAll(path));
    }
    return files;
}

struct Outcome {
    QString question;
    QStringList removed;
    QStringList kept;
    QString error;
};

// Looks, asks nothing, removes; as the user nobody in a child process when asNobody.
Outcome RemoveIn(const QString& pics, bool asNobody) {
    const auto perform = [&pics] {
        Outcome outcome;
        try {
            GalleryRemoval removal(QFile::encodeName(pics).toStdString());
            outcome.question = QString::fromStdString(removal.Question(pics.toStdString()));
            const RemovalOutcome done = removal.Remove();
            for (const std::string& name : done.removed)
                outcome.removed << QString::fromStdString(name);
            for (const KeptFile& file : done.kept)
                outcome.kept << QString::fromStdString(file.name + ": " + file.reason);
        } catch (const EGalleryError& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        return outcome;
    };
    if (!asNobody)
        return perform();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        qFatal("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(99);
        const Outcome outcome = perform();
        const QByteArray report = (outcome.question + "\n--\n" + outcome.removed.join('\n') +
                                   "\n--\n" + outcome.kept.join('\n') + "\n--\n" + outcome.error)
                                      .toUtf8();
        ::_exit(::write(pipeFds[1], report.constData(), report.size()) == report.size() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QByteArray report;
    char chunk[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, got);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const QStringList parts = QString::fromUtf8(report).split("\n--\n");
    if (parts.size() != 4)
        return {{}, {}, {}, "the child failed"};
    const auto lines = [](const QString& text) {
        return text.isEmpty() ? QStringList{} : text.split('\n');
    };
    return {parts[0], lines(parts[1]), lines(parts[2]), parts[3]};
}

QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

QString RemovalQuestion(const QString& folder, int copies, const QString& webName) {
    QString text =
        "Удалить 6 страниц галереи из папки «" + folder + "»? Фотографии и файл стилей останутся.";
    if (copies > 0)
        text += QString("\nВеб-копии фотографий в папке «%1» (%2) тоже будут удалены.")
                    .arg(webName)
                    .arg(copies);
    return text + "\nФайл стилей «site.css» останется.";
}

} // namespace

class RemovalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void table_data();
    void table();
    void questionTexts_data();
    void questionTexts();
    void changedBetweenLookAndRemoval_data();
    void changedBetweenLookAndRemoval();
    void killedRemovalLeavesTheRest();
    void overviewTakenBack();
    void nothingOfTheProgramsInTheFolder();
    void folderThatCannotBeOpened_data();
    void folderThatCannotBeOpened();
    void lookBoundedBySize();

private:
    uid_t otherUid_ = 0; // a second user, made for the sticky folder's row
    bool madeOtherUser_ = false;
};

void RemovalTest::initTestCase() {
    if (::geteuid() != 0)
        return;
    if (!::getpwnam(OtherUser)) {
        QProcess::execute(
            "useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", OtherUser});
        madeOtherUser_ = true;
    }
    if (const passwd* user = ::getpwnam(OtherUser))
        otherUid_ = user->pw_uid;
}

void RemovalTest::cleanupTestCase() {
    if (madeOtherUser_)
        QProcess::execute("userdel", {OtherUser});
}

// Each row: the pages of three runs, the style sheet and the photos, and what the row adds, on
// this machine's disk and on an exFAT card. "the whole table" puts every entry that a disk
// holds side by side; the command line's test lists the same folder.
void RemovalTest::table_data() {
    QTest::addColumn<bool>("card");
    QTest::addColumn<QList<int>>("entries");
    QTest::addColumn<QString>("special"); // "", "sticky", "read-only"

    const QList<Entry> entries = removal::Entries();
    QList<int> everything;
    for (int at = 0; at < entries.size(); ++at)
        if (entries[at].row != "web/ with copies only" && entries[at].row != "WEB/ in capitals" &&
            entries[at].row != "web/ a link to a folder of copies")
            everything << at;
    for (const bool card : {false, true}) {
        const char* where = card ? "card: " : "disk: ";
        for (int at = 0; at < entries.size(); ++at)
            if (!card || entries[at].onCard)
                QTest::newRow(qPrintable(where + entries[at].row)) << card << QList<int>{at} << "";
        QList<int> onCard;
        for (const int at : everything)
            if (!card || entries[at].onCard)
                onCard << at;
        QTest::newRow(qPrintable(QString(where) + "the whole table")) << card << onCard << "";
    }
    QTest::newRow("disk: a page owned by another user in a sticky folder")
        << false << QList<int>{0} << "sticky";
    QTest::newRow("disk: a read-only folder") << false << QList<int>{0} << "read-only";
}

void RemovalTest::table() {
    QFETCH(bool, card);
    QFETCH(QList<int>, entries);
    QFETCH(QString, special);

    std::optional<ExfatCard> exfat;
    MOUNT_CARD_IF(card, exfat);
    if (!special.isEmpty() && ::geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("Needs root, to remove as the user nobody in a folder of root's and "
                           "to give a page to a second user made with useradd.");
    if (special == "sticky" && otherUid_ == 0)
        QFAIL("useradd could not make the second user");
    QTemporaryDir rootDir;
    const QString root = QDir(rootDir.path()).canonicalPath();
    ::chmod(QFile::encodeName(root).constData(), 0755);
    QDir(root).mkpath("elsewhere");
    const QString elsewhere = root + "/elsewhere";
    const QString pics = (card ? exfat->Path() : root) + "/pics";
    QDir().mkpath(pics);

    removal::PlantRuns(pics);
    QStringList removed = removal::RunPages;
    QStringList kept{removal::KeptStyleSheet};
    int copies = 0;
    QString webName = "web";
    const QList<Entry> all = removal::Entries();
    for (const int at : entries) {
        const Entry& entry = all[at];
        entry.plant(pics, elsewhere);
        removed += card && entry.removedOnCard ? *entry.removedOnCard : entry.removed;
        kept += card && entry.keptOnCard ? *entry.keptOnCard : entry.kept;
        copies += card && entry.copiesOnCard ? *entry.copiesOnCard : entry.copies;
        if (entry.copies > 0 || (card && entry.copiesOnCard))
            webName = entry.webName;
    }
    QString error;
    const auto own = [](const QString& path) { return QFile::encodeName(path); };
    if (special == "sticky") {
        // Root's folder, open to all but sticky, like /tmp: nobody's files in it, and one page
        // of another user's that nobody may read but not remove.
        QCOMPARE(::chmod(own(pics).constData(), 01777), 0);
        for (const QString& name : Files(pics))
            QCOMPARE(::chown(own(pics + "/" + name).constData(), Nobody, Nobody), 0);
        QCOMPARE(::chown(own(pics + "/02.html").constData(), otherUid_, otherUid_), 0);
        removed.removeOne("02.html");
        kept << "02.html: не удаётся удалить: нет прав доступа";
    } else if (special == "read-only") {
        // Root's folder, which nobody may read but not change.
        QCOMPARE(::chmod(own(pics).constData(), 0755), 0);
        error = "Папка «" + pics + "» доступна только для чтения: ничего не удалено";
        removed.clear();
        kept.clear();
    }
    const QMap<QString, QByteArray> before = Snapshot(pics);
    const QMap<QString, QByteArray> outsideBefore = Snapshot(elsewhere);

    const Outcome outcome = RemoveIn(pics, !special.isEmpty());

    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.question, RemovalQuestion(pics, copies, webName));
    QCOMPARE(Sorted(outcome.removed), Sorted(removed));
    QCOMPARE(Sorted(outcome.kept), Sorted(kept));
    // Byte for byte, everything else is as it was.
    QMap<QString, QByteArray> expected = before;
    for (const QString& name : removed)
        QVERIFY2(expected.remove(name) == 1, qPrintable(name));
    QCOMPARE(Snapshot(pics), expected);
    QCOMPARE(Snapshot(elsewhere), outsideBefore);
}

// The question names the count in the form Russian wants after it.
void RemovalTest::questionTexts_data() {
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("words");
    QTest::newRow("1") << 1 << "Удалить 1 страницу";
    QTest::newRow("2") << 2 << "Удалить 2 страницы";
    QTest::newRow("5") << 5 << "Удалить 5 страниц";
    QTest::newRow("11") << 11 << "Удалить 11 страниц";
    QTest::newRow("14") << 14 << "Удалить 14 страниц";
    QTest::newRow("21") << 21 << "Удалить 21 страницу";
    QTest::newRow("23") << 23 << "Удалить 23 страницы";
    QTest::newRow("112") << 112 << "Удалить 112 страниц";
}

void RemovalTest::questionTexts() {
    QFETCH(int, pages);
    QFETCH(QString, words);
    QTemporaryDir dir;
    for (int at = 0; at < pages; ++at)
        WriteAll(dir.filePath(QString("%1.html").arg(at, 2, 10, QChar('0'))), EarlierPage());
    WriteAll(dir.filePath("style.css"), "p{}"); // linked by none: not named
    GalleryRemoval removal(QFile::encodeName(dir.path()).toStdString());
    QCOMPARE(QString::fromStdString(removal.Question("Фото")),
             words + " галереи из папки «Фото»? Фотографии и файл стилей останутся.");
    QVERIFY(removal.StyleSheets().empty());
}

// The look happens before the question; whatever changes a file after it, the file stays.
void RemovalTest::changedBetweenLookAndRemoval_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::function<void(const QByteArray& path)>>("change");

    using Change = std::function<void(const QByteArray& path)>;
    QTest::newRow("page rewritten as a note")
        << "01.html"
        << Change([](const QByteArray& path) { WriteAll(QFile::decodeName(path), "записка\n"); });
    QTest::newRow("page rewritten by a later run, same length")
        << "01.html" << Change([](const QByteArray& path) {
               QByteArray page = ReadAll(QFile::decodeName(path));
               page.replace("a.jpg", "A.JPG");
               page.replace("b.jpg", "B.JPG");
               WriteAll(QFile::decodeName(path), page);
           });
    QTest::newRow("page replaced by another file of its bytes")
        << "01.html" << Change([](const QByteArray& path) {
               const QString name = QFile::decodeName(path);
               const QByteArray page = ReadAll(name);
               WriteAll(name + ".new", page);
               QFile::remove(name);
               QFile::rename(name + ".new", name);
           });
    QTest::newRow("page's time set back") << "01.html" << Change([](const QByteArray& path) {
        const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, path.constData(), times, 0);
    });
    QTest::newRow("page replaced by a link to a page")
        << "01.html" << Change([](const QByteArray& path) {
               ::unlink(path.constData());
               QVERIFY(::symlink("02.html", path.constData()) == 0);
           });
    QTest::newRow("copy replaced by the user's picture")
        << "web/IMG_1.jpg" << Change([](const QByteArray& path) {
               WriteAll(QFile::decodeName(path), removal::JpegOf({removal::Jfif()}, "mine"));
           });
}

void RemovalTest::changedBetweenLookAndRemoval() {
    QFETCH(QString, name);
    QFETCH(std::function<void(const QByteArray& path)>, change);
    QTemporaryDir dir;
    const QString pics = QDir(dir.path()).canonicalPath();
    removal::PlantRuns(pics);
    QDir(pics).mkdir("web");
    WriteAll(pics + "/web/IMG_1.jpg", removal::MarkedCopy("one"));
    WriteAll(pics + "/web/IMG_2.jpg", removal::MarkedCopy("two"));

    bool looked = false;
    bool changed = false;
    const QByteArray path = QFile::encodeName(pics + "/" + name);
    GalleryRemoval removal(QFile::encodeName(pics).toStdString(), [&] {
        if (looked && !changed) {
            changed = true;
            change(path);
        }
    });
    looked = true;
    QCOMPARE(removal.PageCount(), std::size_t(6));
    QCOMPARE(removal.CopyCount(), std::size_t(2));
    const RemovalOutcome outcome = removal.Remove();
    QVERIFY(changed);
    QVERIFY(!outcome.Complete());
    QVERIFY(std::find(outcome.kept.begin(), outcome.kept.end(),
                      KeptFile{name.toStdString(), "изменился после просмотра", true}) !=
            outcome.kept.end());
    // The rest goes: the other pages, and the copies with their folder or the other copy.
    QCOMPARE(outcome.removed.size(), std::size_t(name.startsWith("web/") ? 6 + 1 : 5 + 2 + 1));
    QVERIFY(QFileInfo(pics + "/" + name).exists() || QFileInfo(pics + "/" + name).isSymLink());
}

// A removal killed part way leaves every file it had not reached as it was, and a second one
// takes the rest.
void RemovalTest::killedRemovalLeavesTheRest() {
    QTemporaryDir dir;
    const QString pics = QDir(dir.path()).canonicalPath();
    removal::PlantRuns(pics);
    const QMap<QString, QByteArray> before = Snapshot(pics);
    const pid_t child = ::fork();
    if (child == 0) {
        int pumps = 0;
        bool looked = false;
        GalleryRemoval removal(QFile::encodeName(pics).toStdString(), [&] {
            if (looked && ++pumps == 4)
                ::raise(SIGKILL); // after three pages
        });
        looked = true;
        removal.Remove();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFSIGNALED(status));
    const QMap<QString, QByteArray> after = Snapshot(pics);
    QCOMPARE(before.size() - after.size(), 3);
    for (auto it = after.begin(); it != after.end(); ++it)
        QCOMPARE(it.value(), before.value(it.key()));

    GalleryRemoval again(QFile::encodeName(pics).toStdString());
    QCOMPARE(again.PageCount(), std::size_t(3));
    QCOMPARE(again.Remove().removed.size(), std::size_t(3));
    QCOMPARE(Sorted(Files(pics)), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "site.css"}));
}

void RemovalTest::nothingOfTheProgramsInTheFolder() {
    QTemporaryDir dir;
    WriteAll(dir.filePath("a.jpg"), removal::JpegOf({removal::Jfif()}));
    WriteAll(dir.filePath("index.html"), "<html></html>");
    const QMap<QString, QByteArray> before = Snapshot(dir.path());
    GalleryRemoval removal(QFile::encodeName(dir.path()).toStdString());
    QVERIFY(removal.NothingToRemove());
    QCOMPARE(QString::fromStdString(GalleryRemoval::NothingToRemoveNotice("Фото")),
             "В папке «Фото» нет страниц галереи.");
    const RemovalOutcome outcome = removal.Remove();
    QVERIFY(outcome.removed.empty());
    QCOMPARE(Snapshot(dir.path()), before);
}

// The cause is told in the words the folder list uses for the same failure.
void RemovalTest::folderThatCannotBeOpened_data() {
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("cause");
    QTest::newRow("missing") << ""
                             << "нет такого файла или папки";
    QTest::newRow("a file") << "file"
                            << "это не папка";
    QTest::newRow("a link to itself") << "loop"
                                      << "слишком много символических ссылок подряд";
}

void RemovalTest::folderThatCannotBeOpened() {
    QFETCH(QString, setUp);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const std::string gone = QFile::encodeName(dir.filePath("gone")).toStdString();
    if (setUp == "file")
        WriteAll(dir.filePath("gone"), "notes\n");
    if (setUp == "loop")
        QCOMPARE(::symlink("gone", gone.c_str()), 0);
    try {
        GalleryRemoval removal(gone);
        QFAIL("the folder was opened");
    } catch (const EGalleryError& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 "Не удаётся открыть папку «" + QString::fromStdString(gone) + "»: " + cause);
    }
}

// A file in web/ of a start marker and 30 MB of fill bytes is walked in large reads: the look
// serves the windows every few milliseconds, as with any other file, and keeps it.
void RemovalTest::lookBoundedBySize() {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("web");
    WriteAll(dir.filePath("web/fill.jpg"), "\xFF\xD8" + QByteArray(30 * 1024 * 1024, '\xFF'));
    WriteAll(dir.filePath("web/a.jpg"), removal::MarkedCopy("a"));
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    GalleryRemoval removal(QFile::encodeName(dir.path()).toStdString(), [&] {
        longest = std::max(longest, Clock::now() - last);
        last = Clock::now();
    });
    longest = std::max(longest, Clock::now() - last);
    QVERIFY2(longest < std::chrono::milliseconds(500),
             qPrintable(
                 QString("the windows waited %1 ms")
                     .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count())));
    QCOMPARE(removal.CopyCount(), std::size_t{1});
}

// The overview is one of the program's pages: it goes with them, the photos and the style sheet
// stay.
void RemovalTest::overviewTakenBack() {
    QTemporaryDir rootDir;
    const QString pics = QDir(rootDir.path()).canonicalPath() + "/pics";
    QDir().mkpath(pics);
    removal::PlantRuns(pics);
    {
        KeepWorkingFolder keep;
        RecordingHost host;
        TGallerySettings latest;
        latest.SourceFolder = QFile::encodeName(pics).toStdString();
        latest.Pictures = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
        latest.StyleSheetPath = "site.css";
        latest.MakeOverview = true;
        BuildGallery(latest, host);
    }
    QVERIFY(QFile::exists(pics + "/index.html"));

    const Outcome outcome = RemoveIn(pics, false);
    QVERIFY2(outcome.question.startsWith("Удалить 7 страниц галереи"),
             qPrintable(outcome.question));
    QCOMPARE(Sorted(outcome.removed), Sorted(removal::RunPages + QStringList{"index.html"}));
    QCOMPARE(Sorted(outcome.kept), QStringList{removal::KeptStyleSheet});
    QCOMPARE(Sorted(Files(pics)), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "site.css"}));
}

QTEST_GUILESS_MAIN(RemovalTest)
#include "tst_removal.moc"
