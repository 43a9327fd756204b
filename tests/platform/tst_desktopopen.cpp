// What "open with the desktop" hands to the desktop: web addresses as they are, everything
// else as a local file made absolute against the current folder.
#include "platform/DesktopOpen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDesktopOpen : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void opened_data();
    void opened();
    void captureStartsAfresh();
};

// Qt runs this after every test function, failed ones included, so capturing is switched off
// before the next function starts.
void TestDesktopOpen::cleanup() {
    DesktopOpenHook::Capture(false);
}

void TestDesktopOpen::opened_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("url"); // "{}" stands for the current folder
    QTest::newRow("web address") << "https://tessellon.example/"
                                 << "https://tessellon.example/";
    QTest::newRow("mail address") << "mailto:maker@example.org"
                                  << "mailto:maker@example.org";
    QTest::newRow("page in the current folder") << "foto.html"
                                                << "file://{}/foto.html";
    // The ".." is cleaned away and the blank is percent-encoded, because the comparison uses the
    // fully encoded form.
    QTest::newRow("relative path") << "sub/../foto 1.html"
                                   << "file://{}/foto%201.html";
    QTest::newRow("absolute path") << "/pics/foto.html"
                                   << "file:///pics/foto.html";
    // The file is created in opened() before the call, so "ab:" must not be taken as a scheme
    // while such a file exists.
    QTest::newRow("existing file that looks like a scheme") << "ab:c.html"
                                                            << "file://{}/ab:c.html";
}

void TestDesktopOpen::opened() {
    QFETCH(QString, given);
    QFETCH(QString, url);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile lookalike(folder.filePath("ab:c.html"));
    QVERIFY(lookalike.open(QIODevice::WriteOnly));
    // The old folder is restored before any QCOMPARE: a failed compare returns at once, and the
    // process would otherwise stay in a folder about to be removed.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));

    DesktopOpenHook::Capture(true);
    OpenWithDesktop(given);
    const QList<QUrl> opened = DesktopOpenHook::TakeOpened();
    QDir::setCurrent(before);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].toString(QUrl::FullyEncoded), QString(url).replace("{}", folder.path()));
}

void TestDesktopOpen::captureStartsAfresh() {
    DesktopOpenHook::Capture(true);
    OpenWithDesktop("https://a.example/");
    // Capturing again drops the address taken before, so nothing is left to take.
    DesktopOpenHook::Capture(true);
    QVERIFY(DesktopOpenHook::TakeOpened().isEmpty());
}

QTEST_MAIN(TestDesktopOpen)
#include "tst_desktopopen.moc"
