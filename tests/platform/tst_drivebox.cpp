// The drive box: which mounts it lists and how, which volume holds a path, the folder last
// visited per volume, and that only the user's choice is announced.
#include "../TestFsMount.h"
#include "../TestSupport.h"
#include "platform/DriveBox.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using Volume = DriveBox::Volume;

class TestDriveBox : public QObject {
    Q_OBJECT

private slots:
    void parseMounts();
    void shownTexts();
    void labelsOfTheirLinks_data();
    void labelsOfTheirLinks();
    void picturesOfTheirKind();
    void selectVolumeOf_data();
    void selectVolumeOf();
    void onlyTheUserChoiceIsAnnounced();
    void folderLastVisitedPerVolume();
    void mountedVolumesOfThisSystem();
    void foreignMountPointKeepsItsBytes();
    void volumeThatDoesNotAnswerHoldsNothing();

private:
    static QList<Volume> FixtureVolumes();
};

QList<Volume> TestDriveBox::FixtureVolumes() {
    QFile fixture(QFINDTESTDATA("mounts.txt"));
    if (!fixture.open(QIODevice::ReadOnly))
        return {};
    return DriveBox::ParseMounts(fixture.readAll());
}

void TestDriveBox::parseMounts() {
    QStringList listed;
    for (const Volume& volume : FixtureVolumes())
        listed.append(QString::fromUtf8(volume.root) + " | " + volume.label + " | " +
                      volume.fileSystem);
    const QStringList expected{
        "/ |  | ext4",
        "/data |  | xfs",
        "/home |  | ext4",
        "/media/anna/CD_2009 | CD_2009 | iso9660",
        "/media/anna/HOLIDAY PHOTOS | HOLIDAY PHOTOS | vfat",
        "/mnt/nas | //nas/Photos | cifs",
        "/mnt/tab\tand\\slash |  | ext4",
        "/run/media/bob/Backup | Backup | ext4",
        "/srv/share | nas:/export/share | nfs4",
        "/tmp |  | tmpfs",
    };
    QCOMPARE(listed, expected);
}

void TestDriveBox::shownTexts() {
    const QList<Volume> volumes = DriveBox::ParseMounts(
        "/dev/sdb1 /media/anna/HOLIDAY\\040PHOTOS vfat rw 0 0\n//NAS/Pics /mnt/Pics cifs rw 0 0\n"
        "/dev/sdc1 /mnt/Photos ext4 rw 0 0\n/dev/sdd1 /media/anna/\\324\\356\\362\\356 vfat rw 0 "
        "0\n");
    DriveBox box(volumes);
    QCOMPARE(box.count(), 5);
    QCOMPARE(box.itemText(0), "/"); // always there, even when the text does not list it
    // The root keeps its case, or it would name a folder that does not exist; only the name
    // in brackets is lower-cased.
    QCOMPARE(box.itemText(1), "/media/anna/HOLIDAY PHOTOS [holiday photos]");
    QCOMPARE(box.itemData(1).toByteArray(), "/media/anna/HOLIDAY PHOTOS");
    // A card labelled in Windows-1251 ("Фото"): shown readably, kept as its bytes.
    QCOMPARE(box.itemText(2), "/media/anna/Фото [фото]");
    QCOMPARE(box.itemData(2).toByteArray(), "/media/anna/\xD4\xEE\xF2\xEE");
    QCOMPARE(box.itemText(3), "/mnt/Photos");
    QCOMPARE(box.itemText(4), "/mnt/Pics [//nas/pics]");
    QCOMPARE(box.itemData(4).toByteArray(), "/mnt/Pics");
    QVERIFY(!box.isEditable());
}

void TestDriveBox::labelsOfTheirLinks_data() {
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("label");
    QTest::newRow("plain") << "CARD"
                           << "CARD";
    QTest::newRow("blank") << "HOLIDAY\\x20PHOTOS"
                           << "HOLIDAY PHOTOS";
    QTest::newRow("escape last") << "DISK\\x20"
                                 << "DISK ";
    QTest::newRow("escapes side by side") << "A\\x2f\\x2fB"
                                          << "A//B";
    QTest::newRow("UTF-8") << "\\xd0\\xa4\\xd0\\xbe\\xd1\\x82\\xd0\\xbe"
                           << QString::fromUtf8("Фото");
    QTest::newRow("Windows-1251") << "\\xd4\\xee\\xf2\\xee" << QString::fromUtf8("Фото");
    QTest::newRow("no escape") << "a\\b\\x"
                               << "a\\b\\x";
    QTest::newRow("not hexadecimal") << "a\\xzz"
                                     << "a\\xzz";
}

// Nothing of an escape is left over beside the character it stands for.
void TestDriveBox::labelsOfTheirLinks() {
    QFETCH(QString, linkName);
    QFETCH(QString, label);
    QCOMPARE(DriveBox::DecodeLabel(linkName), label);
}

// Each volume shows the box's own picture of its kind, whatever icon theme the desktop has: a
// theme that draws drives its own way is set up and must change nothing.
void TestDriveBox::picturesOfTheirKind() {
    QTemporaryDir themes;
    const QString theme = themes.filePath("loud/16x16/devices");
    QVERIFY(QDir().mkpath(theme));
    WriteAll(themes.filePath("loud/index.theme"),
             "[Icon Theme]\nName=loud\nDirectories=16x16/devices\n\n[16x16/devices]\nSize=16\n");
    QImage red(16, 16, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    for (const char* name :
         {"drive-harddisk", "network-workgroup", "drive-optical", "media-optical"})
        QVERIFY(red.save(theme + '/' + name + ".png"));
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("loud");
    const auto restoreTheme = qScopeGuard([&] {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
    });

    const auto picture = [](const QIcon& icon) {
        return icon.pixmap(QSize(16, 16), 1.0)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const auto own = [](const char* kind) {
        return QImage(QString(":/platform/drive-%1.png").arg(kind))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    QVERIFY(!own("fixed").isNull() && !own("network").isNull() && !own("optical").isNull());
    QVERIFY(own("fixed") != own("network") && own("fixed") != own("optical") &&
            own("network") != own("optical"));
    DriveBox box(FixtureVolumes());
    QCOMPARE(box.count(), 10);
    for (int index = 0; index < box.count(); ++index) {
        const QString type = FixtureVolumes()[index].fileSystem;
        const char* kind = type == "iso9660"                  ? "optical"
                           : type == "cifs" || type == "nfs4" ? "network"
                                                              : "fixed";
        QVERIFY2(picture(box.itemIcon(index)) == own(kind), qPrintable(box.itemText(index)));
    }
}

void TestDriveBox::selectVolumeOf_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("root");
    const auto row = [](const char* name, const QByteArray& path, const QByteArray& root) {
        QTest::newRow(name) << path << root;
    };
    row("inside a volume", "/media/anna/HOLIDAY PHOTOS/2020", "/media/anna/HOLIDAY PHOTOS");
    row("the root itself", "/home", "/home");
    row("longest prefix wins", "/home/anna", "/home");
    row("whole parts only", "/homework", "/");
    row("cleaned first", "/mnt/nas/../../home/./x", "/home");
    row("not mounted itself", "/mnt/other", "/");
    row("a folder named in Windows-1251", "/home/\xD4\xEE\xF2\xEE/x", "/home");
}

void TestDriveBox::selectVolumeOf() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, root);
    DriveBox box(FixtureVolumes());
    box.setCurrentIndex(box.count() - 1);
    const QByteArray shown = box.CurrentRoot();
    QCOMPARE(box.RootOf(path), root); // asking changes nothing
    QCOMPARE(box.CurrentRoot(), shown);
    box.SelectVolumeOf(path);
    QCOMPARE(box.CurrentRoot(), root);
}

void TestDriveBox::onlyTheUserChoiceIsAnnounced() {
    DriveBox box(QList<Volume>{{"/", ""}, {"/no/such/volume", "gone"}});
    QSignalSpy chosen(&box, &DriveBox::VolumeChosen);
    box.SelectVolumeOf(QByteArray("/no/such/volume/x"));
    QCOMPARE(box.CurrentRoot(), "/no/such/volume");
    box.SelectVolumeOf(QByteArray("/etc"));
    QCOMPARE(box.CurrentRoot(), "/");
    QCOMPARE(chosen.count(), 0);

    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toByteArray(), "/no/such/volume");
    QCOMPARE(box.currentText(), "/no/such/volume [gone]");
}

void TestDriveBox::folderLastVisitedPerVolume() {
    DriveBox box(FixtureVolumes());
    QCOMPARE(box.FolderFor("/home"), "/home");
    box.RememberFolder("/home/anna/pics");
    box.RememberFolder("/srv/share/a");
    box.RememberFolder("/home/anna/holiday/");
    QCOMPARE(box.FolderFor("/home"), "/home/anna/holiday");
    QCOMPARE(box.FolderFor("/srv/share"), "/srv/share/a");
    QCOMPARE(box.FolderFor("/"), "/");
    QCOMPARE(box.FolderFor("/no/such/volume"), "/no/such/volume");
    // The folder keeps its bytes: one named in Windows-1251 comes back as it was.
    const QByteArray foreign = "/srv/share/\xD4\xEE\xF2\xEE/2009";
    box.RememberFolder(foreign);
    QCOMPARE(box.FolderFor("/srv/share"), foreign);
}

// Once the looks have had their time, every entry left is a folder or says it does not answer
// (other programs' mounts on this machine may be dead: those entries are not looked at here).
void TestDriveBox::mountedVolumesOfThisSystem() {
    const QList<Volume> volumes = DriveBox::MountedVolumes();
    QVERIFY(!volumes.isEmpty());
    QCOMPARE(volumes.front().root, "/");
    DriveBox box;
    QVERIFY(QFile::encodeName(QDir::currentPath()).startsWith(box.CurrentRoot()));
    QTest::qWait(DriveBox::NoAnswerWaitMs + 200);
    // Other tests mount and unmount cards meanwhile: a root that is no folder now must be one
    // that is no longer mounted.
    QFile mounts("/proc/self/mounts");
    QVERIFY(mounts.open(QIODevice::ReadOnly));
    const QList<Volume> now = DriveBox::ParseMounts(mounts.readAll());
    const auto stillMounted = [&now](const QByteArray& root) {
        return std::any_of(now.begin(), now.end(),
                           [&root](const Volume& volume) { return volume.root == root; });
    };
    // Looked at as the box looks, from what the system already knows: a FUSE volume of another
    // program's that stopped answering since the box looked must not hold this test either.
    const auto isFolder = [](const QByteArray& root) {
        struct statx info {};
        return ::statx(AT_FDCWD, root.constData(), AT_STATX_DONT_SYNC, STATX_TYPE, &info) == 0 &&
               S_ISDIR(info.stx_mode);
    };
    for (int index = 0; index < box.count(); ++index) {
        const QByteArray root = box.itemData(index).toByteArray();
        QVERIFY2(box.itemText(index).endsWith(DriveBox::NoAnswerText()) || isFolder(root) ||
                     !stillMounted(root),
                 qPrintable(box.itemText(index)));
    }
}

// A card mounted at a folder named in Windows-1251 ("Фото") is listed under those very bytes,
// shown readably and selected for a folder on it. (Qt's own list of volumes drops such a mount
// point: it keeps roots as text, and these bytes are not text in a UTF-8 locale.)
void TestDriveBox::foreignMountPointKeepsItsBytes() {
    if (::geteuid() != 0)
        SKIP_OR_FAIL_IN_CI("Needs root, to mount a small tmpfs.");
    QTemporaryDir place; // under /tmp, where users keep files
    const QByteArray root = QFile::encodeName(place.path()) + "/\xD4\xEE\xF2\xEE";
    QCOMPARE(::mkdir(root.constData(), 0755), 0);
    QVERIFY2(::mount("none", root.constData(), "tmpfs", 0, "size=64k") == 0, std::strerror(errno));
    // Removed by its bytes: QTemporaryDir reaches names only through text.
    const auto unmount = qScopeGuard([&root] {
        ::umount2(root.constData(), MNT_DETACH);
        ::rmdir(root.constData());
    });

    const QList<Volume> volumes = DriveBox::MountedVolumes();
    QCOMPARE(std::count_if(volumes.begin(), volumes.end(),
                           [&root](const Volume& volume) { return volume.root == root; }),
             1);
    DriveBox box;
    box.SelectVolumeOf(root + "/2009");
    QCOMPARE(box.CurrentRoot(), root);
    QCOMPARE(box.currentText(), place.path() + "/Фото");
}

// FUSE mounts that have stopped answering, as shares whose server is gone: the box is made and
// filled at once. The dead mount itself is told a folder by what the kernel knows of it,
// without asking it; a mount reached through it cannot be looked at and says it does not
// answer until it does. A root that is not a folder (a file mounted over a file) still leaves
// the list.
void TestDriveBox::volumeThatDoesNotAnswerHoldsNothing() {
    TestFsMount outer({});
    if (!outer.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(outer.Why()));
    TestFsMount inner({}, outer.Path());
    QVERIFY2(inner.Why().isEmpty(), qPrintable(inner.Why()));
    QTemporaryDir place;
    const QByteArray file = QFile::encodeName(place.filePath("mounted-file"));
    WriteAll(place.filePath("mounted-file"), "x");
    QVERIFY2(::mount(file.constData(), file.constData(), nullptr, MS_BIND, nullptr) == 0,
             std::strerror(errno));
    const auto unmount = qScopeGuard([&file] { ::umount2(file.constData(), MNT_DETACH); });
    outer.StopAnswering();

    // Were the box to look at the mounts itself, this would not return until Answer().
    DriveBox box;
    const QByteArray dead = QFile::encodeName(outer.Path());
    const QByteArray behind = QFile::encodeName(inner.Path());
    QVERIFY(box.findData(dead) > 0);
    QVERIFY(box.findData(behind) > 0);
    // Entries of other volumes may leave meanwhile: each entry is found anew each time.
    QTRY_COMPARE(box.itemText(box.findData(behind)), inner.Path() + DriveBox::NoAnswerText());
    QCOMPARE(box.itemText(box.findData(dead)), outer.Path());
    QTRY_COMPARE(box.findData(file), -1);
    box.SelectVolumeOf(behind + "/2009");
    QCOMPARE(box.CurrentRoot(), behind);

    outer.Answer();
    QTRY_COMPARE(box.itemText(box.findData(behind)), inner.Path());
}

QTEST_MAIN(TestDriveBox)
#include "tst_drivebox.moc"
