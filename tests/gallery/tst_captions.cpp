// Captions from the photos' own descriptions, and the order the photos were taken: what each
// source gives, which one wins, what is no description, how a description reaches a page.
#include "DescribedPhoto.h"
#include "GalleryFixture.h"
#include "gallery/photos/DateTakenOrder.h"
#include "gallery/photos/PhotoDescriptions.h"
#include "gallery/run/GalleryRun.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using namespace described;

namespace {

// Encodes UTF-8 text as Windows-1251, both for photos and text files written in that code page and
// for the lines of the pages, which are compared in it.
QByteArray Cp1251(const QString& text) {
    return ToCp1251(text.toUtf8());
}

// The photo's description as the run would show it.
QString DescriptionOf(const QString& folder, const QString& picture) {
    const std::vector<std::string> found =
        PhotoDescriptions(folder.toStdString(), {picture.toStdString()});
    return QString::fromStdString(found.at(0));
}

} // namespace

// Each data function fills rows that its test function reads with QFETCH. initTestCase runs once
// before them all, so every row sees the fixed zone.
class CaptionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void descriptions_data();
    void descriptions();
    void dateOrder_data();
    void dateOrder();
    void captionPages_data();
    void captionPages();
    void descriptionsOffLeavesPagesAsTheyWere();
};

// The POSIX zone string names a zone three hours east of UTC. tzset makes the C library take the
// new TZ in this process, since setting the variable alone would not.
void CaptionsTest::initTestCase() {
    // Dates without an offset are read in the machine's zone: a fixed one here, three hours
    // east of UTC, so that the rows mean the same on every machine.
    qputenv("TZ", "MSK-3");
    ::tzset();
}

// Each row writes one photo as p.jpg, and may add a text file beside it, then names the
// description the reader must give.
void CaptionsTest::descriptions_data() {
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<QString>("sidecarName"); // empty: none
    QTest::addColumn<QByteArray>("sidecar");
    QTest::addColumn<QString>("expected");

    // Reused by the text-file rows, so that a blank text file can be seen to fall back to the Exif
    // description.
    const QByteArray exifOnly = Photo({ExifSegment(Exif({ImageDescription("In the Exif")}))});
    // Holds a description in every source in the photo: Exif ImageDescription and UserComment, XMP
    // and IPTC. The rows below use it to show that XMP wins and that a text file beside the photo
    // beats them all.
    const QByteArray everySource =
        Photo({ExifSegment(Exif({ImageDescription("Exif description")},
                                {UserComment(QByteArray("ASCII\0\0\0", 8), "User comment")})),
               XmpSegment(Xmp({"x-default|From XMP"})), IptcSegment(Iptc("From IPTC"))});
    // A row without a text file: the empty name tells descriptions() to write none.
    const auto row = [](const char* name, const QByteArray& photo, const QString& expected) {
        QTest::newRow(name) << photo << QString() << QByteArray() << expected;
    };

    // Each source alone.
    row("XMP, the default entry alone", Photo({XmpSegment(Xmp({"x-default|Закат над морем"}))}),
        "Закат над морем");
    // Of the three language entries the Russian one is taken, though the default entry comes
    // first.
    row("XMP, the Russian entry before the default one",
        Photo({XmpSegment(Xmp({"x-default|Sunset", "en-US|Sunset", "ru-RU|Закат"}))}), "Закат");
    // When no entry is Russian or default, the first one in the packet wins.
    row("XMP, neither Russian nor default: the first entry",
        Photo({XmpSegment(Xmp({"de-DE|Sonnenuntergang", "fr-FR|Coucher"}))}), "Sonnenuntergang");
    // Entities in the XMP are decoded, numeric ones too. Compare the page row "ampersand and
    // quotes", where the same text from a text file is taken literally.
    row("XMP entities", Photo({XmpSegment(Xmp({"x-default|Tom &amp; Jerry &lt;3 &#1071;"}))}),
        "Tom & Jerry <3 Я");
    row("IPTC in UTF-8, named", Photo({IptcSegment(Iptc("Москва зимой", "\x1B%G"))}),
        "Москва зимой");
    row("IPTC in UTF-8, not named", Photo({IptcSegment(Iptc("Москва зимой"))}), "Москва зимой");
    // The code page is not named in the IPTC block, so the reader must tell Windows-1251 from
    // UTF-8 and Latin-1 by the bytes alone.
    row("IPTC in Windows-1251, not named", Photo({IptcSegment(Iptc(Cp1251("Москва зимой")))}),
        "Москва зимой");
    row("IPTC in Latin-1, not named",
        Photo({IptcSegment(Iptc(QString("Größe des Cafés").toLatin1()))}), "Größe des Cafés");
    row("IPTC in Latin-1, named",
        Photo({IptcSegment(Iptc(QString("Été à Nice").toLatin1(), "\x1B-A"))}), "Été à Nice");
    row("Exif ImageDescription", exifOnly, "In the Exif");
    row("Exif ImageDescription in Windows-1251",
        Photo({ExifSegment(Exif({ImageDescription(Cp1251("Дача"))}))}), "Дача");
    row("UserComment in Unicode, big-endian block",
        Photo({ExifSegment(
            Exif({}, {UserComment(QByteArray("UNICODE\0", 8), Utf16("Озеро Байкал", true))}))}),
        "Озеро Байкал");
    // The last argument to Exif gives a little-endian block, and the UTF-16 text is written in the
    // same order as the block.
    row("UserComment in Unicode, little-endian block",
        Photo({ExifSegment(Exif(
            {}, {UserComment(QByteArray("UNICODE\0", 8), Utf16("Озеро Байкал", false))}, true))}),
        "Озеро Байкал");
    // The trailing NULs of an ASCII UserComment are not part of the description.
    row("UserComment in ASCII",
        Photo(
            {ExifSegment(Exif({}, {UserComment(QByteArray("ASCII\0\0\0", 8), "Lake view\0\0")}))}),
        "Lake view");

    // A 30,000-byte maker note lies before the UserComment. The comment must still be found,
    // though its data sits far past the folder.
    row("UserComment behind a large maker note",
        Photo({ExifSegment(
            Exif({ImageDescription("SONY DSC")},
                 {{0x927C, 7, QByteArray(30000, 'M')},
                  UserComment(QByteArray("ASCII\0\0\0", 8), "Behind the maker note")}))}),
        "Behind the maker note");

    // Priority.
    row("every source: XMP first", everySource, "From XMP");
    // IPTC is taken before Exif even though the Exif segment comes first in the file.
    row("IPTC before Exif",
        Photo({ExifSegment(Exif({ImageDescription("Exif description")})),
               IptcSegment(Iptc("From IPTC"))}),
        "From IPTC");
    row("ImageDescription before UserComment",
        Photo({ExifSegment(Exif({ImageDescription("Exif description")},
                                {UserComment(QByteArray("ASCII\0\0\0", 8), "User comment")}))}),
        "Exif description");
    // The text file p.jpg.txt beats the XMP, IPTC and Exif inside everySource.
    QTest::newRow("text file with .txt added, before every source")
        << everySource << "p.jpg.txt" << QString("Закат над морем\n").toUtf8() << "Закат над морем";
    // A text file named p.txt, with the extension replaced rather than added, counts as well. Its
    // Windows-1251 bytes are decoded.
    QTest::newRow("text file in place of the extension, Windows-1251")
        << everySource << "p.txt" << Cp1251("Дача, август") << "Дача, август";
    // The UTF-8 byte-order mark is dropped, and the CR LF inside the text is kept as it is.
    QTest::newRow("text file in UTF-8 with its mark, lines kept")
        << exifOnly << "p.jpg.txt"
        << QByteArray("\xEF\xBB\xBF") + QString("Первая\r\nвторая").toUtf8() << "Первая\r\nвторая";
    // A text file holding only blanks counts as none, so the photo's own Exif description is used.
    QTest::newRow("blank text file: the photo's own")
        << exifOnly << "p.jpg.txt" << QByteArray(" \r\n\t") << "In the Exif";

    // Stock texts of cameras are no description: the next source is taken.
    const auto stock = [](const QByteArray& text) {
        // Each stock row puts the given text in ImageDescription, with the camera's make in its
        // own tag and a real UserComment behind. The UserComment is the expected result whenever
        // the ImageDescription is rejected.
        return Photo(
            {ExifSegment(Exif({ImageDescription(text), Make("Canon")},
                              {UserComment(QByteArray("ASCII\0\0\0", 8), "Real words")}))});
    };
    // The trailing blanks of the padded stock text do not stop it being recognised.
    row("stock: OLYMPUS DIGITAL CAMERA", stock("OLYMPUS DIGITAL CAMERA         "), "Real words");
    row("stock: SONY DSC", stock("SONY DSC                               "), "Real words");
    row("stock: DCIM folder", stock("DCIM\\100MEDIA"), "Real words");
    row("stock: Android phones", stock("Exif_JPEG_PICTURE"), "Real words");
    // A description equal to the Make tag is treated as stock text.
    row("stock: the camera's make", stock("Canon"), "Real words");
    row("stock: blanks", stock("                                "), "Real words");
    // Stock text plus a blank UserComment leaves no description at all: the result is empty, not
    // the stock text.
    row("stock: only stock texts",
        Photo({ExifSegment(Exif({ImageDescription("SONY DSC")},
                                {UserComment(QByteArray("ASCII\0\0\0", 8), "        ")}))}),
        "");
    // Twenty zero bytes under the UNICODE header are ten blank UTF-16 units, so they give no
    // description.
    row("stock: Unicode blanks",
        Photo({ExifSegment(
            Exif({}, {UserComment(QByteArray("UNICODE\0", 8), QByteArray(20, '\0'))}))}),
        "");

    // Damaged or misplaced metadata.
    QByteArray cut = Photo({ExifSegment(Exif({ImageDescription("Before the cut")})),
                            XmpSegment(Xmp({"x-default|Cut in the middle of its text"}))});
    // Cuts the file inside the XMP text, which leaves the XMP segment broken. The Exif segment
    // written before it is still read.
    cut.truncate(cut.indexOf("middle"));
    row("XMP cut short: the Exif before it", cut, "Before the cut");
    QByteArray cutExif = Photo({IptcSegment(Iptc("From IPTC")),
                                ExifSegment(Exif({ImageDescription("A long description here")}))});
    // Keeps only "A l" of the Exif description and drops the rest of the file. The IPTC segment
    // before it must still give its caption.
    cutExif.truncate(cutExif.indexOf("A long") + 3);
    row("Exif cut short: the IPTC before it", cutExif, "From IPTC");
    // Per the row's name, an XMP packet lying in the picture data rather than among the metadata
    // gives no description.
    row("a description in the picture data is none",
        Photo({}, XmpSegment(Xmp({"x-default|Not metadata"}))), "");
    row("not a JPEG at all", QByteArray("GIF89a not a photo"), "");
}

// Runs each row through both readers, so the combined date-and-description reader must agree with
// the plain one.
void CaptionsTest::descriptions() {
    QFETCH(QByteArray, photo);
    QFETCH(QString, sidecarName);
    QFETCH(QByteArray, sidecar);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    WriteAll(folder.filePath("p.jpg"), photo);
    if (!sidecarName.isEmpty())
        WriteAll(folder.filePath(sidecarName), sidecar);
    // The text file is written before the check so that it takes part. sidecarName is relative to
    // the same folder as p.jpg.
    QCOMPARE(DescriptionOf(folder.path(), "p.jpg"), expected);
    // Read together with the date, for the order by date, the photo says the same.
    const DescribedByDate withDate =
        InDateTakenOrderDescribed(folder.path().toStdString(), {"p.jpg"}, true);
    QCOMPARE(QString::fromStdString(withDate.descriptions.at(0)), expected);
}

// Each photo: "name|DateTimeOriginal|SubSecTimeOriginal|OffsetTimeOriginal|modified (UTC)";
// an empty date writes no Exif block at all.
void CaptionsTest::dateOrder_data() {
    // Each line is split into five fields on '|'. Empty date fields add no tag, and a line with no
    // date fields writes no Exif segment at all.
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<QStringList>("expected");

    // In UTC: a is 09:00, b is 09:30 and c is 09:15, so the order is a, c, b, although b's local
    // clock shows the earliest time.
    QTest::newRow("two cameras in different offsets")
        << QStringList{"a.jpg|2024:05:01 12:00:00||+03:00|", "b.jpg|2024:05:01 10:30:00||+01:00|",
                       "c.jpg|2024:05:01 12:15:00||+03:00|"}
        << QStringList{"a.jpg", "c.jpg", "b.jpg"};
    // a at 08:00 at -05:00 is 13:00 UTC, later than b at 12:00 at +00:00.
    QTest::newRow("negative offsets")
        << QStringList{"a.jpg|2024:05:01 08:00:00||-05:00|", "b.jpg|2024:05:01 12:00:00||+00:00|"}
        << QStringList{"b.jpg", "a.jpg"};
    // The sub-second digits are a fraction: .5, .25 and .075. So c comes first and a last, not in
    // the order of the numbers 5, 25 and 75.
    QTest::newRow("sub-seconds within one second")
        << QStringList{"a.jpg|2024:05:01 12:00:00|5|+03:00|",
                       "b.jpg|2024:05:01 12:00:00|25|+03:00|",
                       "c.jpg|2024:05:01 12:00:00|075|+03:00|"}
        << QStringList{"c.jpg", "b.jpg", "a.jpg"};
    // b at 11:00 comes first; a, c and d share 12:00 and must keep their name order.
    QTest::newRow("equal times keep the name order")
        << QStringList{"a.jpg|2024:05:01 12:00:00||+03:00|", "b.jpg|2024:05:01 11:00:00||+03:00|",
                       "c.jpg|2024:05:01 12:00:00||+03:00|", "d.jpg|2024:05:01 12:00:00||+03:00|"}
        << QStringList{"b.jpg", "a.jpg", "c.jpg", "d.jpg"};
    // The phones give 09:05, 09:20 and 09:30 UTC. The camera's 12:10 without an offset must be
    // read as +03:00, which is 09:10 UTC, to land between the first two.
    QTest::newRow("a camera without offset beside a phone with one")
        << QStringList{"DSC_0001.jpg|2024:05:01 12:10:00|||",
                       "IMG_20240501.jpg|2024:05:01 12:05:00||+03:00|",
                       "IMG_20240502.jpg|2024:05:01 09:20:00||+00:00|",
                       "IMG_20240503.jpg|2024:05:01 12:30:00||+03:00|"}
        << QStringList{"IMG_20240501.jpg", "DSC_0001.jpg", "IMG_20240502.jpg", "IMG_20240503.jpg"};
    // The machine's zone here is three hours east of UTC.
    QTest::newRow("no offsets anywhere: the machine's zone, beside modification times")
        << QStringList{"a.jpg|2024:05:01 12:00:00|||", "b.jpg||||2024-05-01T08:30:00Z",
                       "c.jpg||||2024-05-01T09:30:00Z"}
        << QStringList{"b.jpg", "a.jpg", "c.jpg"};
    // In UTC: a is 09:00, b (by its file time) is 08:59:59, c is 08:00 and d (by its file time) is
    // 07:00. Dates and file times mix in one order.
    QTest::newRow("photos without a date go by their modification time")
        << QStringList{"a.jpg|2024:05:01 12:00:00||+03:00|", "b.jpg||||2024-05-01T08:59:59Z",
                       "c.jpg|2024:05:01 11:00:00||+03:00|", "d.jpg||||2024-05-01T07:00:00Z"}
        << QStringList{"d.jpg", "c.jpg", "b.jpg", "a.jpg"};
    // a has month 13 and hour 99, b is all zeros and c is blanks, so all three fall back to their
    // file times: 10:00, 08:00 and 07:00 UTC. d's valid 09:00 UTC wins over its much older file
    // time.
    QTest::newRow("corrupt dates are no date")
        << QStringList{"a.jpg|2024:13:45 99:00:00||+03:00|2024-05-01T10:00:00Z",
                       "b.jpg|0000:00:00 00:00:00|||2024-05-01T08:00:00Z",
                       "c.jpg|    :  :     :  :  ||+03:00|2024-05-01T07:00:00Z",
                       "d.jpg|2024:05:01 12:00:00||+03:00|2020-01-01T00:00:00Z"}
        << QStringList{"c.jpg", "b.jpg", "d.jpg", "a.jpg"};
    // b's "+3" is not a valid offset, so it takes the +03:00 the others share. That gives 08:30
    // UTC, between c at 08:00 and a at 09:00.
    QTest::newRow("a corrupt offset: the common one")
        << QStringList{"a.jpg|2024:05:01 12:00:00||+03:00|", "b.jpg|2024:05:01 11:30:00||+3|",
                       "c.jpg|2024:05:01 11:00:00||+03:00|"}
        << QStringList{"c.jpg", "b.jpg", "a.jpg"};
}

// Writes each photo, sets its modification time, and checks both ordering entry points against the
// same expected list.
void CaptionsTest::dateOrder() {
    QFETCH(QStringList, photos);
    QFETCH(QStringList, expected);

    QTemporaryDir folder;
    std::vector<std::string> names;
    for (const QString& line : photos) {
        const QStringList part = line.split('|');
        QList<Tag> exif;
        if (!part[1].isEmpty())
            exif.append(DateTimeOriginal(part[1].toLatin1()));
        if (!part[2].isEmpty())
            exif.append(SubSecTimeOriginal(part[2].toLatin1()));
        if (!part[3].isEmpty())
            exif.append(OffsetTimeOriginal(part[3].toLatin1()));
        const QString path = folder.filePath(part[0]);
        // Photo with an empty list gives a JPEG without an Exif segment, which is what the rows
        // without a date need.
        WriteAll(path, Photo(exif.isEmpty() ? QList<QByteArray>{}
                                            : QList<QByteArray>{ExifSegment(Exif({}, exif))}));
        // Without a given time, a fixed UTC one is set, so that the moment the test wrote the file
        // plays no part.
        const QDateTime modified = part[4].isEmpty()
                                       ? QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc())
                                       : QDateTime::fromString(part[4], Qt::ISODate);
        QFile file(path);
        // QFile::setFileTime works only on an open file, hence the open in ReadWrite mode first.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        names.push_back(part[0].toStdString());
        // Each photo described by its own name, so that a description shows where it went.
        WriteAll(path + ".txt", part[0].toUtf8());
    }
    QStringList ordered;
    // The names are passed in row order, and the reader must return them by time with ties kept in
    // this order.
    for (const std::string& name : InDateTakenOrder(folder.path().toStdString(), names))
        ordered << QString::fromStdString(name);
    QCOMPARE(ordered, expected);

    // Read once for the dates and the descriptions: the same order, each description with its
    // photo; and without descriptions, the order alone.
    for (const bool withDescriptions : {true, false}) {
        const DescribedByDate described =
            InDateTakenOrderDescribed(folder.path().toStdString(), names, withDescriptions);
        QStringList pictures, descriptions;
        for (const std::string& name : described.pictures)
            pictures << QString::fromStdString(name);
        for (const std::string& text : described.descriptions)
            descriptions << QString::fromStdString(text);
        QCOMPARE(pictures, expected);
        // The descriptions must follow their photos into the new order. With descriptions off, the
        // list must be empty rather than blank strings.
        QCOMPARE(descriptions, withDescriptions ? expected : QStringList());
    }
}

// A gallery of two photos in a folder named "Отпуск 2024": the first described through its text
// file, the second not at all. Expected texts are UTF-8 and compared as Windows-1251.
void CaptionsTest::captionPages_data() {
    // Each row gives the text of a.jpg.txt and its three expected forms on the page: in the title,
    // in the alt text, and in the line under the photo.
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("title"); // after "Отпуск 2024 — 1 из 2: "
    QTest::addColumn<QString>("alt");
    QTest::addColumn<QString>("shown"); // in the line under the photo

    QTest::newRow("plain") << QString("Закат над морем").toUtf8() << "Закат над морем"
                           << "Закат над морем"
                           << "Закат над морем";
    // Markup in a description is escaped everywhere it appears on the page.
    QTest::newRow("a script is text")
        << QByteArray("<script>alert(1)</script>") << "&lt;script&gt;alert(1)&lt;/script&gt;"
        << "&lt;script&gt;alert(1)&lt;/script&gt;"
        << "&lt;script&gt;alert(1)&lt;/script&gt;";
    // The text file's "&lt;" is literal text, so its ampersand is escaped in turn, and both quote
    // kinds are escaped as well.
    QTest::newRow("ampersand and quotes")
        << QByteArray("Tom & Jerry \"big\" 'small' &lt;")
        << "Tom &amp; Jerry &quot;big&quot; &#39;small&#39; &amp;lt;"
        << "Tom &amp; Jerry &quot;big&quot; &#39;small&#39; &amp;lt;"
        << "Tom &amp; Jerry &quot;big&quot; &#39;small&#39; &amp;lt;";
    // Each of CR LF, LF and CR becomes one space in the title and alt, and one <br> in the shown
    // line.
    QTest::newRow("line breaks") << QString("Первая\r\nвторая\nтретья\rчетвёртая").toUtf8()
                                 << "Первая вторая третья четвёртая"
                                 << "Первая вторая третья четвёртая"
                                 << "Первая<br>вторая<br>третья<br>четвёртая";
    // Characters that Windows-1251 cannot hold are written as decimal character references. In
    // this test é is one of them.
    QTest::newRow("outside the code page")
        << QString("東京 ✓ café").toUtf8() << "&#26481;&#20140; &#10003; caf&#233;"
        << "&#26481;&#20140; &#10003; caf&#233;"
        << "&#26481;&#20140; &#10003; caf&#233;";
    // The byte 0x01 and DEL are dropped, while the tab becomes a space.
    QTest::newRow("control characters left out") << QByteArray("a\x01"
                                                               "b\tc\x7F"
                                                               "d")
                                                 << "ab cd"
                                                 << "ab cd"
                                                 << "ab cd";
    const QString longText = QString(10000, QChar(0x044F)); // "я"
    // The title is cut to 150 characters and the alt and shown line to 2000, each followed by an
    // ellipsis.
    QTest::newRow("10,000 characters") << longText.toUtf8() << longText.left(150) + "…"
                                       << longText.left(2000) + "…" << longText.left(2000) + "…";
}

void CaptionsTest::captionPages() {
    QFETCH(QByteArray, description);
    QFETCH(QString, title);
    QFETCH(QString, alt);
    QFETCH(QString, shown);

    // The folder's Cyrillic name appears in every title. b.jpg carries only stock text, so it must
    // get no caption.
    QTemporaryDir root;
    const QString folder = root.filePath("Отпуск 2024");
    QVERIFY(QDir().mkpath(folder));
    WriteAll(folder + "/a.jpg", Photo({}));
    WriteAll(folder + "/a.jpg.txt", description);
    WriteAll(folder + "/b.jpg", Photo({ExifSegment(Exif({ImageDescription("SONY DSC")}))}));

    // Both link layouts must keep the description line directly after the picture's link.
    for (const bool linksAtTop : {true, false}) {
        KeepWorkingFolder keep;
        TGallerySettings settings;
        settings.SourceFolder = folder.toStdString();
        settings.Pictures = {"a.jpg", "b.jpg"};
        settings.CaptionsFromDescriptions = true;
        settings.LinksAtTop = linksAtTop;
        RecordingHost host;
        BuildGallery(settings, host);
        // Checks that the run went as far as the Question call to the host before the pages are
        // read.
        QCOMPARE(host.calls.last(), Question);

        // The split on '\n' leaves each line ending in '\r', since the pages use CR LF.
        const QList<QByteArray> first = ReadAll(folder + "/foto.html").split('\n');
        QCOMPARE(first.at(0), QByteArray("<HTML lang=\"ru\">\r"));
        QVERIFY(first.contains(Cp1251("<TITLE>Отпуск 2024 — 1 из 2: " + title + "</TITLE>\r")));
        // The picture is named by its description; the link tells where it leads.
        const QByteArray picture = Cp1251("<a href=\"01.html\" title=\"Следующая...\"><img "
                                          "src=\"a.jpg\" alt=\"" +
                                          alt + "\" border=\"0\"></a>\r");
        // Finds the picture's own line so that the two lines after it can be checked by position.
        const qsizetype at = first.indexOf(picture);
        // On failure, prints the whole first page to show what was written instead.
        QVERIFY2(at > 0, ReadAll(folder + "/foto.html").constData());
        QCOMPARE(first.at(at + 1),
                 Cp1251("<br><span class=\"description\">" + shown + "</span>\r"));
        QCOMPARE(first.at(at + 2), Cp1251("<br><font color=Red>Мои фотографии!</font>\r"));

        // The second photo says nothing but a camera's stock text.
        const QList<QByteArray> second = ReadAll(folder + "/01.html").split('\n');
        QCOMPARE(second.at(0), QByteArray("<HTML lang=\"ru\">\r"));
        QVERIFY(second.contains(Cp1251("<TITLE>Отпуск 2024 — 2 из 2</TITLE>\r")));
        // The photo with stock text has no alt and no title, and the line below it goes straight
        // on to the fixed red text with no description span.
        const qsizetype last = second.indexOf("<img src=\"b.jpg\" border=\"0\">\r");
        QVERIFY(last > 0);
        QCOMPARE(second.at(last + 1), Cp1251("<br><font color=Red>Мои фотографии!</font>\r"));
    }
}

// With the option off, descriptions beside and inside the photos change no byte of a page.
void CaptionsTest::descriptionsOffLeavesPagesAsTheyWere() {
    // Both folders get identical photos at first. Then the second gains XMP and IPTC in a.jpg and
    // a text file for b.jpg, so the two folders differ only in their descriptions.
    QTemporaryDir plain, described;
    for (const QTemporaryDir* dir : {&plain, &described})
        for (const char* name : {"a.jpg", "b.jpg"})
            WriteAll(dir->filePath(name), Photo({}));
    WriteAll(described.filePath("a.jpg"),
             Photo({XmpSegment(Xmp({"x-default|Закат"})), IptcSegment(Iptc("Caption"))}));
    WriteAll(described.filePath("b.jpg.txt"), "Described");
    for (const QTemporaryDir* dir : {&plain, &described}) {
        KeepWorkingFolder keep;
        TGallerySettings settings;
        settings.SourceFolder = dir->path().toStdString();
        settings.Pictures = {"a.jpg", "b.jpg"};
        RecordingHost host;
        // Default settings are used, which leave captions from descriptions off.
        BuildGallery(settings, host);
    }
    for (const char* page : {"foto.html", "01.html"}) {
        const QByteArray bytes = ReadAll(plain.filePath(page));
        // These checks show the default output: no lang attribute and an empty title, unlike
        // captionPages.
        QVERIFY(bytes.startsWith("<HTML>\r\n"));
        QVERIFY(bytes.contains("<TITLE></TITLE>\r\n"));
        // Byte-for-byte equality with the plain folder's pages shows that none of the descriptions
        // was read into them.
        QCOMPARE(ReadAll(described.filePath(page)), bytes);
    }
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(CaptionsTest)
#include "tst_captions.moc"
