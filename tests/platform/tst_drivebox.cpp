// The drive box: which mounts it lists and how, which volume holds a path, the folder last
// visited per volume, and that only the user's choice is announced.
#include "platform/DriveBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using Volume = DriveBox::Volume;

class TestDriveBox : public QObject {
    Q_OBJECT

private slots:
    void parseMounts();
    void shownTexts();
    void selectVolumeOf_data();
    void selectVolumeOf();
    void onlyTheUserChoiceIsAnnounced();
    void folderLastVisitedPerVolume();
    void mountedVolumesOfThisSystem();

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
        listed.append(volume.root + " | " + volume.label + " | " + volume.fileSystem);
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
        "/dev/sdc1 /mnt/Photos ext4 rw 0 0\n");
    DriveBox box(volumes);
    QCOMPARE(box.count(), 4);
    QCOMPARE(box.itemText(0), "/"); // always there, even when the text does not list it
    // The root keeps its case, or it would name a folder that does not exist; only the name
    // in brackets is lower-cased.
    QCOMPARE(box.itemText(1), "/media/anna/HOLIDAY PHOTOS [holiday photos]");
    QCOMPARE(box.itemData(1).toString(), "/media/anna/HOLIDAY PHOTOS");
    QCOMPARE(box.itemText(2), "/mnt/Photos");
    QCOMPARE(box.itemText(3), "/mnt/Pics [//nas/pics]");
    QCOMPARE(box.itemData(3).toString(), "/mnt/Pics");
    QVERIFY(!box.isEditable());
}

void TestDriveBox::selectVolumeOf_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");
    QTest::newRow("inside a volume") << "/media/anna/HOLIDAY PHOTOS/2020"
                                     << "/media/anna/HOLIDAY PHOTOS";
    QTest::newRow("the root itself") << "/home"
                                     << "/home";
    QTest::newRow("longest prefix wins") << "/home/anna"
                                         << "/home";
    QTest::newRow("whole parts only") << "/homework"
                                      << "/";
    QTest::newRow("cleaned first") << "/mnt/nas/../../home/./x"
                                   << "/home";
    QTest::newRow("not mounted itself") << "/mnt/other"
                                        << "/";
}

void TestDriveBox::selectVolumeOf() {
    QFETCH(QString, path);
    QFETCH(QString, root);
    DriveBox box(FixtureVolumes());
    box.setCurrentIndex(box.count() - 1);
    const QString shown = box.CurrentRoot();
    QCOMPARE(box.RootOf(path), root); // asking changes nothing
    QCOMPARE(box.CurrentRoot(), shown);
    box.SelectVolumeOf(path);
    QCOMPARE(box.CurrentRoot(), root);
}

void TestDriveBox::onlyTheUserChoiceIsAnnounced() {
    DriveBox box(QList<Volume>{{"/", ""}, {"/no/such/volume", "gone"}});
    QSignalSpy chosen(&box, &DriveBox::VolumeChosen);
    box.SelectVolumeOf("/no/such/volume/x");
    QCOMPARE(box.CurrentRoot(), "/no/such/volume");
    box.SelectVolumeOf("/etc");
    QCOMPARE(box.CurrentRoot(), "/");
    QCOMPARE(chosen.count(), 0);

    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), "/no/such/volume");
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
}

void TestDriveBox::mountedVolumesOfThisSystem() {
    const QList<Volume> volumes = DriveBox::MountedVolumes();
    QVERIFY(!volumes.isEmpty());
    QCOMPARE(volumes.front().root, "/");
    for (const Volume& volume : volumes)
        QVERIFY2(QFileInfo(volume.root).isDir(), qPrintable(volume.root));
    DriveBox box;
    QCOMPARE(box.count(), volumes.size());
    QVERIFY(QDir::currentPath().startsWith(box.CurrentRoot()));
}

QTEST_MAIN(TestDriveBox)
#include "tst_drivebox.moc"
