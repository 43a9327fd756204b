// The order of the file list under the languages users run: ctest runs this program under
// C.UTF-8, ru_RU.UTF-8 and en_US.UTF-8 (tools/install-deps.sh generates the last two).
#include "LocaleCheck.h"

#include "platform/FileList.h"
#include "platform/NameOrder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <clocale>
#include <utility>

class TestNameOrder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void mixedFolder();
    void sameButForCaseWhateverTheListing();
    void showAlikeByTheirBytesWhateverTheListing();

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
    list.SetFolder(QFile::encodeName(folder.path()));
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

// Names the language holds equal keep one order, whatever order the folder listed them in: a
// memory file system lists in another order than a disk, and the list must not follow it.
void TestNameOrder::sameButForCaseWhateverTheListing() {
    const QStringList given = {"apple.jpg", "Apple.jpg", "APPLE.jpg", "Ёж.jpg", "ёж.jpg"};
    QStringList reversed = given;
    std::reverse(reversed.begin(), reversed.end());
    for (const QStringList& names : {given, reversed}) {
        QList<QByteArray> bytes;
        for (const QString& name : names)
            bytes.append(name.toUtf8());
        QStringList ordered;
        for (const qsizetype at : LocaleOrder(names, bytes))
            ordered.append(names[at]);
        const QStringList latin = ordered.filter("pple", Qt::CaseInsensitive);
        const QStringList cyrillic = ordered.filter(QString::fromUtf8("ж"), Qt::CaseInsensitive);
        QCOMPARE(latin, (QStringList{"APPLE.jpg", "Apple.jpg", "apple.jpg"}));
        QCOMPARE(cyrillic, (QStringList{QString::fromUtf8("Ёж.jpg"), QString::fromUtf8("ёж.jpg")}));
    }
}

// Names that show alike (bytes that are not UTF-8 shown as U+FFFD; a folder named in
// Windows-1251 shown as read, beside its namesake in UTF-8) go by their bytes, in the file list
// and the folder list alike, whatever order the folder listed them in.
void TestNameOrder::showAlikeByTheirBytesWhateverTheListing() {
    const QString unreadable = "caf" + QString(QChar::ReplacementCharacter) + ".jpg";
    const QString photo = QString::fromUtf8("Фото");
    const QList<std::pair<QByteArray, QString>> given = {{"caf\xE9.jpg", unreadable},
                                                         {"\xD4\xEE\xF2\xEE", photo},
                                                         {"caf\xE8.jpg", unreadable},
                                                         {photo.toUtf8(), photo},
                                                         {"caf\xEA.jpg", unreadable}};
    QList<std::pair<QByteArray, QString>> reversed = given;
    std::reverse(reversed.begin(), reversed.end());
    for (const auto& entries : {given, reversed}) {
        QStringList texts;
        QList<QByteArray> bytes;
        for (const auto& [name, text] : entries) {
            bytes.append(name);
            texts.append(text);
        }
        QList<QByteArray> ordered;
        for (const qsizetype at : LocaleOrder(texts, bytes))
            ordered.append(bytes[at]);
        const auto inOrder = [&ordered](const QList<QByteArray>& names) {
            QList<QByteArray> seen;
            for (const QByteArray& name : ordered)
                if (names.contains(name))
                    seen.append(name);
            return seen == names;
        };
        QVERIFY(inOrder({"caf\xE8.jpg", "caf\xE9.jpg", "caf\xEA.jpg"}));
        QVERIFY(inOrder({photo.toUtf8(), "\xD4\xEE\xF2\xEE"}));
    }
}

QTEST_MAIN(TestNameOrder)
#include "tst_nameorder.moc"
