// The volumes the other tests run on are what they claim to be: each image volume holds what is
// written through it under the file system named, and the tests' own FUSE file system passes
// through, keeps a caller waiting while it does not answer, and lets go of it on cleanup.
#include "../ImageVolume.h"
#include "../TestFsMount.h"

#include <QTest>

#include <atomic>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>

Q_DECLARE_METATYPE(ImageVolume::Kind)

class TestVolumes : public QObject {
    Q_OBJECT

private slots:
    void imageVolumes_data();
    void imageVolumes();
    void testFsPassesThrough();
    void deadMountHoldsCallersUntilItAnswers();
    void deadMountLetsGoOnCleanup();
};

void TestVolumes::imageVolumes_data() {
    QTest::addColumn<ImageVolume::Kind>("kind");
    QTest::addColumn<QString>("type"); // as /proc/self/mounts names it
    QTest::newRow("exFAT through FUSE") << ImageVolume::Kind::ExfatFuse << "fuseblk";
    QTest::newRow("FAT32 through fusefat") << ImageVolume::Kind::Fat32Fuse << "fuse.fusefat";
    QTest::newRow("NTFS through ntfs-3g") << ImageVolume::Kind::NtfsFuse << "fuseblk";
    QTest::newRow("ext4") << ImageVolume::Kind::Ext4 << "ext4";
    QTest::newRow("XFS") << ImageVolume::Kind::Xfs << "xfs";
    QTest::newRow("vfat in the kernel") << ImageVolume::Kind::Vfat << "vfat";
    QTest::newRow("exFAT in the kernel") << ImageVolume::Kind::Exfat << "exfat";
}

void TestVolumes::imageVolumes() {
    QFETCH(ImageVolume::Kind, kind);
    QFETCH(QString, type);
    // Many kernels build neither; where one is there, it is used.
    if (!ImageVolume::Offered(kind))
        QSKIP("This kernel offers no such file system.");
    // XFS wants 300 MB at least; the others are happy with less, but one size keeps it simple.
    ImageVolume volume(kind, 320 * 1024 * 1024);
    if (!volume.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(volume.Why()));
    const QByteArray mounts = ReadAll("/proc/self/mounts");
    QVERIFY2(mounts.contains(' ' + QFile::encodeName(volume.Path()) + ' ' + type.toUtf8() + ' '),
             mounts.constData());
    WriteAll(volume.Path() + "/foto.html", "page\r\n");
    QCOMPARE(ReadAll(volume.Path() + "/foto.html"), "page\r\n");
}

void TestVolumes::testFsPassesThrough() {
    TestFsMount share({.delayMs = 20});
    if (!share.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
    WriteAll(share.Path() + "/foto.html", "page\r\n");
    QCOMPARE(ReadAll(share.Backing() + "/foto.html"), "page\r\n");
    QVERIFY(QDir(share.Path()).mkdir("2009"));
    QVERIFY(QFile::rename(share.Path() + "/foto.html", share.Path() + "/2009/foto.html"));
    QCOMPARE(Files(share.Path() + "/2009"), QStringList{"foto.html"});
    struct statfs info {};
    QCOMPARE(::statfs(QFile::encodeName(share.Path()).constData(), &info), 0);
    QCOMPARE(ReadAll("/proc/self/mounts").contains(" fuse.tessellon "), true);
}

// Whether a look is still waiting can only be seen by looking again later; the look cannot end
// by itself, as the file system answers nothing before Answer().
void TestVolumes::deadMountHoldsCallersUntilItAnswers() {
    TestFsMount share({});
    if (!share.Why().isEmpty())
        SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
    share.StopAnswering();
    std::atomic<bool> answered{false};
    std::thread look([&] {
        struct stat info {};
        ::stat(QFile::encodeName(share.Path() + "/x").constData(), &info);
        answered = true;
    });
    QTest::qWait(300);
    QVERIFY(!answered);
    share.Answer();
    look.join();
    QVERIFY(answered);
}

void TestVolumes::deadMountLetsGoOnCleanup() {
    std::atomic<bool> answered{false};
    std::thread look;
    {
        TestFsMount share({});
        if (!share.Why().isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(share.Why()));
        share.StopAnswering();
        look = std::thread([&answered, path = QFile::encodeName(share.Path() + "/x")] {
            struct stat info {};
            ::stat(path.constData(), &info);
            answered = true;
        });
        QTest::qWait(100);
    }
    look.join(); // returns: the mount's end failed the waiting look
    QVERIFY(answered);
}

QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
