// The order of the file list under the languages users run: ctest runs this program under
// C.UTF-8, ru_RU.UTF-8 and en_US.UTF-8 (tools/install-deps.sh generates the last two).
#include "LocaleCheck.h"

#include "platform/FileList.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

class TestNameOrder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void mixedFolder();

private:
    QString locale_;
};

void TestNameOrder::initTestCase() {
    // A locale the C library lacks leaves it at "C", and the run would test the wrong order.
    REQUIRE_LOCALE_OF_LC_ALL(LC_COLLATE);
    locale_ = QLocale::system().name();
}

void TestNameOrder::mixedFolder() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QStringList names = {"zebra.jpg", "Apple.jpg", "apple.jpg", "banana.jpg", "Яблоко.jpg",
                               "ёлка.jpg",  "ель.jpg",   "Жук.jpg",   "жаба.jpg",   "10.jpg",
                               "9.jpg",     "img10.jpg", "img2.jpg",  "Img1.jpg",   "_draft.jpg",
                               "Zoo.jpg",   "эхо.jpg"};
    for (const QString& name : names) {
        QFile file(QDir(folder.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    FileList list;
    list.SetFolder(folder.path());
    const QStringList shown = list.Names();

    // Letter case ignored, digits compared one by one (10 before 9, img10 before img2); the
    // language decides where Cyrillic stands and where ё goes.
    // Under C, code points: digits, "_", Latin, then Cyrillic with ё last. Under a language,
    // punctuation first, ё sorts as е, and ru_RU puts Cyrillic before Latin. Equal but for case,
    // capitals come first.
    QStringList expected;
    if (locale_ == "C")
        expected = {"10.jpg",   "9.jpg",     "_draft.jpg", "Apple.jpg",  "apple.jpg", "banana.jpg",
                    "Img1.jpg", "img10.jpg", "img2.jpg",   "zebra.jpg",  "Zoo.jpg",   "ель.jpg",
                    "жаба.jpg", "Жук.jpg",   "эхо.jpg",    "Яблоко.jpg", "ёлка.jpg"};
    else if (locale_ == "ru_RU")
        expected = {"_draft.jpg", "10.jpg",    "9.jpg",      "ёлка.jpg",  "ель.jpg",   "жаба.jpg",
                    "Жук.jpg",    "эхо.jpg",   "Яблоко.jpg", "Apple.jpg", "apple.jpg", "banana.jpg",
                    "Img1.jpg",   "img10.jpg", "img2.jpg",   "zebra.jpg", "Zoo.jpg"};
    else if (locale_ == "en_US")
        expected = {"_draft.jpg", "10.jpg",    "9.jpg",    "Apple.jpg", "apple.jpg", "banana.jpg",
                    "Img1.jpg",   "img10.jpg", "img2.jpg", "zebra.jpg", "Zoo.jpg",   "ёлка.jpg",
                    "ель.jpg",    "жаба.jpg",  "Жук.jpg",  "эхо.jpg",   "Яблоко.jpg"};
    else
        QFAIL(qPrintable("no order is pinned for " + locale_));
    QCOMPARE(shown, expected);
}

QTEST_MAIN(TestNameOrder)
#include "tst_nameorder.moc"
