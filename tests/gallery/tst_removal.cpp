// Taking a gallery back: only pages by their head and marked web copies go, on a disk and on a
// card, as the user and as another user; a file changed after the look stays.
#include "../AsNobody.h"
#include "../TestFsMount.h"
#include "ExfatCard.h"
#include "JpegFixture.h"
#include "RemovalFolder.h"
#include "XfsDisk.h"

#include "gallery/base/Errors.h"
#include "gallery/removal/GalleryRemoval.h"

#include <QColor>
#include <QDirIterator>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using removal::Entry;

namespace {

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
    const std::optional<QByteArray> report = ReportAsNobody([&perform] {
        const Outcome outcome = perform();
        return (outcome.question + "\n--\n" + outcome.removed.join('\n') + "\n--\n" +
                outcome.kept.join('\n') + "\n--\n" + outcome.error)
            .toUtf8();
    });
    if (!report)
        return {{}, {}, {}, "the child failed"};
    const QStringList parts = QString::fromUtf8(*report).split("\n--\n");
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
    void cardPagesNumberedAnew();
    void foldersSyncedAfterTheRemoval_data();
    void foldersSyncedAfterTheRemoval();
    void failedSyncReported_data();
    void failedSyncReported();
    void overviewTakenBack_data();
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
// On a card a file's number may change while the file does not, and its change time is its
// modification time: a page rewritten with its size and times kept (a later run's page of the
// same length with the time set back, or an earlier version restored from a backup with its
// times, as cp -p does) is told from the page the look saw by its bytes alone.
void RemovalTest::changedBetweenLookAndRemoval_data() {
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::function<void(const QByteArray& path)>>("change");

    using Change = std::function<void(const QByteArray& path)>;
    QTest::newRow("page rewritten as a note")
        << false << "01.html"
        << Change([](const QByteArray& path) { WriteAll(QFile::decodeName(path), "записка\n"); });
    QTest::newRow("page rewritten by a later run, same length")
        << false << "01.html" << Change([](const QByteArray& path) {
               QByteArray page = ReadAll(QFile::decodeName(path));
               page.replace("a.jpg", "A.JPG");
               page.replace("b.jpg", "B.JPG");
               WriteAll(QFile::decodeName(path), page);
           });
    QTest::newRow("page replaced by another file of its bytes")
        << false << "01.html" << Change([](const QByteArray& path) {
               const QString name = QFile::decodeName(path);
               const QByteArray page = ReadAll(name);
               WriteAll(name + ".new", page);
               QFile::remove(name);
               QFile::rename(name + ".new", name);
           });
    QTest::newRow("page's time set back")
        << false << "01.html" << Change([](const QByteArray& path) {
               const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
               ::utimensat(AT_FDCWD, path.constData(), times, 0);
           });
    QTest::newRow("page replaced by a link to a page")
        << false << "01.html" << Change([](const QByteArray& path) {
               ::unlink(path.constData());
               QVERIFY(::symlink("02.html", path.constData()) == 0);
           });
    QTest::newRow("copy replaced by the user's picture")
        << false << "web/IMG_1.jpg" << Change([](const QByteArray& path) {
               WriteAll(QFile::decodeName(path), removal::JpegOf({removal::Jfif()}, "mine"));
           });
    // Both keep the page's size and set its times back to what they were.
    const auto timesOf = [](const QByteArray& path) {
        struct stat info {};
        ::stat(path.constData(), &info);
        return std::array<timespec, 2>{info.st_atim, info.st_mtim};
    };
    QTest::newRow("card: page rewritten by a later run, same length and times")
        << true << "01.html" << Change([timesOf](const QByteArray& path) {
               const auto times = timesOf(path);
               QByteArray page = ReadAll(QFile::decodeName(path));
               page.replace("b.jpg", "B.JPG");
               WriteAll(QFile::decodeName(path), page);
               QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times.data(), 0), 0);
           });
    QTest::newRow("card: an earlier version restored from a backup with its times")
        << true << "01.html" << Change([timesOf](const QByteArray& path) {
               const auto times = timesOf(path);
               const QString name = QFile::decodeName(path);
               QByteArray page = ReadAll(name);
               page.replace("b.jpg", "x.jpg");
               WriteAll(name + ".bak", page);
               QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(name + ".bak").constData(),
                                    times.data(), 0),
                        0);
               QVERIFY(QFile::remove(name));
               QVERIFY(QFile::rename(name + ".bak", name));
           });
}

void RemovalTest::changedBetweenLookAndRemoval() {
    QFETCH(bool, card);
    QFETCH(QString, name);
    QFETCH(std::function<void(const QByteArray& path)>, change);
    std::optional<ExfatCard> exfat;
    MOUNT_CARD_IF(card, exfat);
    QTemporaryDir dir;
    const QString pics = card ? exfat->Path() : QDir(dir.path()).canonicalPath();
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
    struct stat seen {};
    QCOMPARE(::stat(path.constData(), &seen), 0);
    const RemovalOutcome outcome = removal.Remove();
    QVERIFY(changed);
    if (card) {
        // The row is about what only the bytes tell.
        struct stat now {};
        QCOMPARE(::stat(path.constData(), &now), 0);
        QCOMPARE(now.st_size, seen.st_size);
        QCOMPARE(now.st_mtim.tv_sec, seen.st_mtim.tv_sec);
        QCOMPARE(now.st_mtim.tv_nsec, seen.st_mtim.tv_nsec);
        QCOMPARE(now.st_ctim.tv_sec, seen.st_ctim.tv_sec);
        QCOMPARE(now.st_ctim.tv_nsec, seen.st_ctim.tv_nsec);
    }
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

// exFAT through FUSE numbers a file anew once the kernel has forgotten its name: the pages are
// the ones the look saw all the same, and every one goes.
void RemovalTest::cardPagesNumberedAnew() {
    std::optional<ExfatCard> exfat;
    MOUNT_CARD_IF(true, exfat);
    const QString pics = exfat->Path();
    removal::PlantRuns(pics);
    const QByteArray page = QFile::encodeName(pics + "/01.html");
    struct stat before {};
    QCOMPARE(::stat(page.constData(), &before), 0);
    struct stat after = before;
    bool looked = false;
    bool forgotten = false;
    GalleryRemoval removal(QFile::encodeName(pics).toStdString(), [&] {
        if (!looked || forgotten)
            return;
        forgotten = true;
        // The kernel forgets the names it holds (root only, as the card is); the FUSE driver
        // hears of it a moment later, and numbers the page anew when next asked.
        ::sync();
        for (int attempt = 0; attempt < 100 && after.st_ino == before.st_ino; ++attempt) {
            QFile drop("/proc/sys/vm/drop_caches");
            QVERIFY(drop.open(QIODevice::WriteOnly) && drop.write("2\n") == 2);
            drop.close();
            QTest::qSleep(20);
            QCOMPARE(::stat(page.constData(), &after), 0);
        }
    });
    looked = true;
    QCOMPARE(removal.PageCount(), std::size_t(6));
    const RemovalOutcome outcome = removal.Remove();
    QVERIFY(forgotten);
    // The row only means something where the numbers did change.
    QVERIFY2(after.st_ino != before.st_ino, "the card kept its file numbers");
    QVERIFY2(outcome.Complete(), outcome.kept.empty() ? "" : outcome.kept.front().reason.c_str());
    QCOMPARE(int(outcome.removed.size()), 6);
    QCOMPARE(Sorted(Files(pics)), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "site.css"}));
}

// The removal's names reach the disk: once the last file is gone, the folder is synced, on a
// removal stopped part way too. The tests' FUSE file system logs the calls in the order it
// answers them.
void RemovalTest::foldersSyncedAfterTheRemoval_data() {
    QTest::addColumn<int>("stopBefore"); // the removal a stop comes before; 0: none
    QTest::addColumn<int>("unlinks");
    QTest::newRow("every page and copy") << 0 << 8;
    QTest::newRow("stopped after two pages") << 3 << 2;
}

void RemovalTest::foldersSyncedAfterTheRemoval() {
    QFETCH(int, stopBefore);
    QFETCH(int, unlinks);
    TestFsMount share({.logCalls = true});
    if (!share.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
    const QString pics = share.Path();
    removal::PlantRuns(pics);
    QDir(pics).mkdir("web");
    WriteAll(pics + "/web/IMG_1.jpg", removal::MarkedCopy("one"));
    WriteAll(pics + "/web/IMG_2.jpg", removal::MarkedCopy("two"));
    int pumps = 0;
    bool looked = false;
    GalleryRemoval removal(QFile::encodeName(pics).toStdString(), [&] {
        if (looked && ++pumps == stopBefore)
            throw ERunStopped();
    });
    looked = true;
    share.TakeCallLog();
    bool stopped = false;
    try {
        removal.Remove();
    } catch (const ERunStopped&) {
        stopped = true;
    }
    QCOMPARE(stopped, stopBefore != 0);

    const QStringList calls = share.TakeCallLog();
    qsizetype lastRemoved = -1, synced = -1;
    int removed = 0;
    for (qsizetype at = 0; at < calls.size(); ++at) {
        if (calls[at].startsWith("unlink ")) {
            ++removed;
            lastRemoved = at;
        } else if (calls[at].startsWith("rmdir ")) {
            lastRemoved = at;
        } else if (calls[at] == "fsyncdir /") {
            synced = at;
        }
    }
    QCOMPARE(removed, unlinks);
    QVERIFY2(synced > lastRemoved, qPrintable(calls.join('\n')));
}

// A removal whose folder cannot be synced may not be on the disk: it is reported as failed
// (as a run's last sync is), whatever it removed. XFS shut down during the removal answers the
// folder's fsync with 0 on a handle opened before; its syncfs tells. A share that cannot store
// what it was sent fails every fsync.
void RemovalTest::failedSyncReported_data() {
    QTest::addColumn<bool>("xfs");
    QTest::newRow("XFS shut down before the last page") << true;
    QTest::newRow("a share whose syncs fail") << false;
}

void RemovalTest::failedSyncReported() {
    QFETCH(bool, xfs);
    XfsDisk disk;
    std::optional<TestFsMount> share;
    QString pics;
    if (xfs) {
        if (const QString why = disk.Mount(); !why.isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(why));
        pics = disk.Path();
    } else {
        share.emplace(TestFsMount::Options{.failSyncs = true});
        if (!share->Why().isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(share->Why()));
        pics = share->Path();
    }
    // The gallery is made where its syncs succeed: behind the share.
    removal::PlantRuns(xfs ? pics : share->Backing());
    ::sync();
    int pumps = 0;
    bool looked = false;
    QString cutFailure;
    GalleryRemoval removal(QFile::encodeName(pics).toStdString(), [&] {
        if (xfs && looked && ++pumps == 6)
            cutFailure = disk.PowerCut(false);
    });
    looked = true;
    QCOMPARE(removal.PageCount(), std::size_t(6));
    try {
        const RemovalOutcome outcome = removal.Remove();
        QFAIL(qPrintable(QString("reported as done: %1 removed, %2 kept")
                             .arg(outcome.removed.size())
                             .arg(outcome.kept.size())));
    } catch (const EInOutError& failure) {
        QCOMPARE(QString::fromUtf8(failure.what()), QString("I/O error 5"));
    }
    QCOMPARE(cutFailure, QString());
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
    // Unbounded, the look held the windows for two minutes; the bound leaves room for a loaded
    // machine.
    QVERIFY2(longest < std::chrono::seconds(5),
             qPrintable(
                 QString("the windows waited %1 ms")
                     .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count())));
    QCOMPARE(removal.CopyCount(), std::size_t{1});
}

// The overview is one of the program's pages and its thumbnails are marked as the copies are:
// they go with the pages, the photos and the style sheet stay, and so do a user's index.html and
// a thumbnail the user changed.
void RemovalTest::overviewTakenBack_data() {
    QTest::addColumn<QString>("changed"); // what the user changed after the run
    QTest::newRow("as the run left it") << "";
    QTest::newRow("the user's own index.html") << "index.html";
    QTest::newRow("a thumbnail the user changed") << "web/b.jpg.thumb.jpg";
}
void RemovalTest::overviewTakenBack() {
    QFETCH(QString, changed);
    QTemporaryDir rootDir;
    const QString pics = QDir(rootDir.path()).canonicalPath() + "/pics";
    QDir().mkpath(pics);
    removal::PlantRuns(pics);
    // Photos with pictures, so that the overview has thumbnails.
    for (const QString name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
        QImage picture(400 + name[0].unicode(), 300, QImage::Format_RGB888);
        picture.fill(QColor(40, name[0].unicode(), 90));
        WriteAll(pics + "/" + name, EncodeJpeg(picture));
    }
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
    QStringList thumbnails;
    for (const QString name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        thumbnails << "web/" + name + ".thumb.jpg";
    QCOMPARE(Sorted(Files(pics + "/web")), QStringList({"a.jpg.thumb.jpg", "b.jpg.thumb.jpg",
                                                        "c.jpg.thumb.jpg", "d.jpg.thumb.jpg"}));
    QStringList removed =
        removal::RunPages + QStringList{"index.html"} + thumbnails + QStringList{"web"};
    QStringList kept{removal::KeptStyleSheet};
    QStringList left{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "site.css"};
    if (changed == "index.html") {
        WriteAll(pics + "/index.html", "<html><body>My own start page</body></html>");
        removed.removeAll("index.html");
        kept << "index.html: не страница галереи";
        left << "index.html";
    } else if (!changed.isEmpty()) {
        QFile thumbnail(pics + "/" + changed);
        QVERIFY(thumbnail.open(QIODevice::Append));
        thumbnail.write("the user's bytes");
        thumbnail.close();
        removed.removeAll(changed);
        removed.removeAll("web");
        kept << changed + ": веб-копия изменена после создания"
             << "web: в папке остались другие файлы";
        left << "web";
    }

    const Outcome outcome = RemoveIn(pics, false);
    QVERIFY2(outcome.question.startsWith(changed == "index.html" ? "Удалить 6 страниц галереи"
                                                                 : "Удалить 7 страниц галереи"),
             qPrintable(outcome.question));
    QCOMPARE(Sorted(outcome.removed), Sorted(removed));
    QCOMPARE(Sorted(outcome.kept), Sorted(kept));
    QCOMPARE(Sorted(Files(pics)), Sorted(left));
}

QTEST_GUILESS_MAIN(RemovalTest)
#include "tst_removal.moc"
