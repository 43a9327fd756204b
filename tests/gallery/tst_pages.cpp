// Whole pages, byte for byte, for the documented three-picture gallery and its variants.
#include "GalleryFixture.h"

#include "gallery/base/Product.h"
#include "gallery/pages/OwnPage.h"
#include "gallery/pages/PageFile.h"
#include "gallery/pages/PageNames.h"
#include "gallery/pages/PageWriters.h"
#include "gallery/run/GalleryRun.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each line of a page ends with CR LF, so a link line passed to Head gets this ending added.
const QByteArray CrLf = "\r\n";

// Builds the expected page up to and including the "<CENTER>" line. A non-empty linkLine becomes a
// line of its own just before "</HEAD>". The default empty argument adds no line at all.
QByteArray Head(const QByteArray& linkLine = {}) {
    QByteArray head =
        "<HTML>\r\n<HEAD>\r\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">\r\n"
        "<META NAME=\"viewport\" CONTENT=\"width=device-width, initial-scale=1\">\r\n"
        "<META NAME=\"GENERATOR\" CONTENT=\"Tessellon\">\r\n"
        "<META NAME=\"Keywords\" CONTENT=\"" + QByteArray(Product::Keywords);
    // The Keywords meta ends with the home page address, with one trailing slash chopped off if
    // present.
    QByteArray address = HomePageAddress;
    if (address.endsWith('/'))
        address.chop(1);
    head += address + "\">\r\n<TITLE></TITLE>\r\n"
                      "<STYLE type=\"text/css\">img{max-width:100%;max-height:calc(100vh - 6em - "
                      "8px);box-sizing:border-box}img,a:has(>img){position:sticky;bottom:0}"
                      "body{overflow-wrap:break-word}a,font{display:inline-block}"
                      "a:not(:has(img)):focus{position:relative;z-index:1}"
                      "@media (max-width:600px){a,font{min-width:24px;line-height:24px;margin:2px}"
                      "img{max-height:calc(100vh - 6em - 24px)}}</STYLE>\r\n";
    if (!linkLine.isEmpty())
        head += linkLine + CrLf;
    head += "</HEAD>\r\n<BODY bgcolor=\"black\" text=\"red\" link=\"gold\" alink=\"red\" "
            "vlink=\"blue\">\r\n"
            "<CENTER>\r\n";
    return head;
}

QByteArray Foot() {
    return "</CENTER>\r\n</BODY>\r\n<!-- " + QByteArray(Product::CopyrightNotice) +
           " -->\r\n</HTML>\r\n";
}

// The text under each picture in the default settings. It is in UTF-8 here, like every expected
// page, and is only turned into Windows-1251 when wholePages compares.
const QByteArray Under = "<br><font color=Red>Мои фотографии!</font>\r\n";

// Settings for a three-picture gallery in folder, otherwise left at their defaults. The rows below
// rely on those defaults giving the pages foto.html, 01.html and 02.html.
TGallerySettings ThreePictures(const QString& folder) {
    TGallerySettings settings;
    settings.SourceFolder = folder.toStdString();
    settings.Pictures = {"a.jpg", "b.jpg", "c.jpg"};
    return settings;
}

} // namespace

class PagesTest : public QObject {
    Q_OBJECT

private slots:
    void wholePages_data();
    void wholePages();
    void styleSheetLinkAndCopy();
    void longestHeadIsOwn_data();
    void longestHeadIsOwn();
    void overviewAddsOnlyItsLines_data();
    void overviewAddsOnlyItsLines();
};

// Each row pairs a setup that edits the default settings with one page name and that page's
// expected bytes.
void PagesTest::wholePages_data() {
    QTest::addColumn<GallerySetup>("setup");
    QTest::addColumn<QString>("page");

    const GallerySetup defaults = [](TGallerySettings&, const QString&) {};
    const GallerySetup twoPerRow = [](TGallerySettings& settings, const QString&) {
        settings.LinksPerRow = 2;
    };
    const GallerySetup neighboursBelow = [](TGallerySettings& settings, const QString&) {
        settings.MakePrevNext = true;
        settings.LinksAtTop = false;
    };
    // The expected row shows the effect of each cleared setting. With no Separator, the "|"
    // between strip entries is gone. With no ActiveLinkColour, the current entry keeps an empty
    // color="". With no BodyAttributes, the tag is left as "<BODY >".
    const GallerySetup bare = [](TGallerySettings& settings, const QString&) {
        settings.ClickToNext = false;
        settings.UnderPhotoText.clear();
        settings.Separator.clear();
        settings.BodyAttributes.clear();
        settings.ActiveLinkColour.clear();
    };
    // The style sheet is written into the gallery folder itself, so its copy and the source share
    // one name.
    const GallerySetup awkwardNames = [](TGallerySettings& settings, const QString& folder) {
        settings.MakePrevNext = true;
        settings.FirstPageName = "альбом #1.html";
        WriteAll(folder + "/my#1.css", "img{}");
        settings.StyleSheetPath = (folder + "/my#1.css").toStdString();
    };
    // Expected pages are written in UTF-8 and converted with ToCp1251 before the comparison.
    QTest::addColumn<QByteArray>("expected"); // UTF-8; the page holds it as Windows-1251

    // In strip N, entry N+1 is shown in white and not linked, and every other entry links to its
    // page. Entry 1 is always foto.html, and entry k is "0(k-1).html" for every later entry.
    const QByteArray strip0 =
        "|<font color=\"white\">1</font>|<a href=\"01.html\">2</a>|<a href=\"02.html\">3</a>|";
    const QByteArray strip1 =
        "|<a href=\"foto.html\">1</a>|<font color=\"white\">2</font>|<a href=\"02.html\">3</a>|";
    const QByteArray strip2 =
        "|<a href=\"foto.html\">1</a>|<a href=\"01.html\">2</a>|<font color=\"white\">3</font>|";
    // The first two pictures link to the next page and have an alt text. The last picture has
    // neither, as there is no next page.
    const QByteArray pic0 =
        "<a href=\"01.html\"><img src=\"a.jpg\" alt=\"Следующая...\" border=\"0\"></a>\r\n";
    const QByteArray pic1 =
        "<a href=\"02.html\"><img src=\"b.jpg\" alt=\"Следующая...\" border=\"0\"></a>\r\n";
    const QByteArray pic2 = "<img src=\"c.jpg\" border=\"0\">\r\n";

    // With the defaults, the strip stands above the picture and is followed by two "<BR>" lines,
    // the picture, and the under-picture text.
    QTest::newRow("defaults foto.html")
        << defaults
        << "foto.html" << Head() + strip0 + "<BR>\r\n<BR>\r\n" + pic0 + Under + Foot();
    QTest::newRow("defaults 01.html")
        << defaults
        << "01.html" << Head() + strip1 + "<BR>\r\n<BR>\r\n" + pic1 + Under + Foot();
    QTest::newRow("defaults 02.html")
        << defaults
        << "02.html" << Head() + strip2 + "<BR>\r\n<BR>\r\n" + pic2 + Under + Foot();

    // With LinksPerRow = 2, a "<BR>" line follows every second entry and also the end of the
    // strip. For three entries this gives "|1|2|<BR>", then "|3|<BR>", then the strip's usual
    // closing "<BR>".
    QTest::newRow("two per row foto.html")
        << twoPerRow
        << "foto.html"
        << Head() +
               "|<font color=\"white\">1</font>|<a href=\"01.html\">2</a>|<BR>\r\n|<a "
               "href=\"02.html\">3</a>|<BR>\r\n<BR>\r\n" +
               pic0 + Under + Foot();
    QTest::newRow("two per row 01.html")
        << twoPerRow
        << "01.html"
        << Head() +
               "|<a href=\"foto.html\">1</a>|<font color=\"white\">2</font>|<BR>\r\n|<a "
               "href=\"02.html\">3</a>|<BR>\r\n<BR>\r\n" +
               pic1 + Under + Foot();
    QTest::newRow("two per row 02.html")
        << twoPerRow
        << "02.html"
        << Head() +
               "|<a href=\"foto.html\">1</a>|<a href=\"01.html\">2</a>|<BR>\r\n|<font "
               "color=\"white\">3</font>|<BR>\r\n<BR>\r\n" +
               pic2 + Under + Foot();

    // Neighbour line on, strip below the picture: the strip's open line takes "</CENTER>".
    const QByteArray prev0 =
        "&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"01.html\">следующая-></a><br><br>\r\n";
    // The middle page has both neighbours. The first page lacks the previous link but keeps the
    // spacer, and the last page lacks the next link.
    const QByteArray prev1 = "<a href=\"foto.html\"><-предыдущая</a>&nbsp;&nbsp;&nbsp;&nbsp;<a "
                             "href=\"02.html\">следующая-></a><br><br>\r\n";
    const QByteArray prev2 =
        "<a href=\"01.html\"><-предыдущая</a>&nbsp;&nbsp;&nbsp;&nbsp;<br><br>\r\n";
    // With the neighbour line on and LinksAtTop false, the neighbour line takes the strip's place
    // at the top. The strip then follows the under-picture text after one "<BR>" line.
    QTest::newRow("neighbours below foto.html")
        << neighboursBelow
        << "foto.html" << Head() + prev0 + pic0 + Under + "<BR>\r\n" + strip0 + Foot();
    QTest::newRow("neighbours below 01.html")
        << neighboursBelow
        << "01.html" << Head() + prev1 + pic1 + Under + "<BR>\r\n" + strip1 + Foot();
    QTest::newRow("neighbours below 02.html")
        << neighboursBelow
        << "02.html" << Head() + prev2 + pic2 + Under + "<BR>\r\n" + strip2 + Foot();

    // No link, no alt, no under-picture line, empty separator and body attributes.
    QTest::newRow("bare 01.html")
        << bare
        << "01.html"
        << Head().replace(
               "<BODY bgcolor=\"black\" text=\"red\" link=\"gold\" alink=\"red\" vlink=\"blue\">",
               "<BODY >") +
               "<a href=\"foto.html\">1</a><font color=\"\">2</font><a "
               "href=\"02.html\">3</a><BR>\r\n<BR>\r\n<img src=\"b.jpg\" border=\"0\">\r\n" +
               Foot();

    // A first page and a style sheet whose names a URL parser would cut at "#": every link
    // to them is percent-encoded, the files keep their names.
    QTest::newRow("awkward names 01.html")
        << awkwardNames
        << "01.html"
        << Head("<LINK rel=\"stylesheet\" type=\"text/css\" href=\"my%231.css\">") +
               "<a href=\"альбом %231.html\"><-предыдущая</a>&nbsp;&nbsp;&nbsp;&nbsp;<a "
               "href=\"02.html\">следующая-></a><br><br>\r\n"
               "|<a href=\"альбом %231.html\">1</a>|<font color=\"white\">2</font>|<a "
               "href=\"02.html\">3</a>|<BR>\r\n<BR>\r\n" +
               pic1 + Under + Foot();
}

// Builds the gallery into an empty temporary folder, compares one whole page, and then checks the
// exact file list, hidden files included. The list holds the two numbered pages, the first page,
// and the style sheet copy when a sheet is set. Any stray file fails the row.
void PagesTest::wholePages() {
    QFETCH(GallerySetup, setup);
    QFETCH(QString, page);
    QFETCH(QByteArray, expected);

    QTemporaryDir folder;
    KeepWorkingFolder keep;
    TGallerySettings settings = ThreePictures(folder.path());
    setup(settings, folder.path());
    RecordingHost host;
    BuildGallery(settings, host);

    QCOMPARE(ReadAll(folder.filePath(page)), ToCp1251(expected));
    QStringList files = {"01.html", "02.html", QString::fromStdString(settings.FirstPageName)};
    if (!settings.StyleSheetPath.empty())
        files << QString::fromStdString(std::string(StyleSheetFileName(settings.StyleSheetPath)));
    files.sort();
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
}

// A style sheet from another folder is copied into the gallery under its own name. In the copy
// each lone LF and lone CR becomes CR LF, and LF CR becomes two CR LFs. All other bytes, NUL
// included, stay as they are, and no final break is added. The source file is left untouched, and
// the page links the copy by its bare name.
void PagesTest::styleSheetLinkAndCopy() {
    QTemporaryDir folder;
    QTemporaryDir elsewhere;
    KeepWorkingFolder keep;
    // Lone LF, CR LF, lone CR, LF CR (two breaks), a Windows-1251 byte, a NUL, no final break.
    static const char sheetBytes[] = "body{}\nh1{}\r\np{}\ra{}\n\rb{\xC0}\0i{}";
    // Taking sizeof minus 1 drops only the terminating NUL and keeps the embedded one. Building
    // the array from a plain char pointer would stop at that embedded NUL.
    const QByteArray sheet(sheetBytes, sizeof sheetBytes - 1);
    WriteAll(elsewhere.filePath("site.css"), sheet);

    TGallerySettings settings = ThreePictures(folder.path());
    settings.StyleSheetPath = elsewhere.filePath("site.css").toStdString();
    RecordingHost host;
    BuildGallery(settings, host);

    static const char copyBytes[] = "body{}\r\nh1{}\r\np{}\r\na{}\r\n\r\nb{\xC0}\0i{}";
    QCOMPARE(ReadAll(folder.filePath("site.css")), QByteArray(copyBytes, sizeof copyBytes - 1));
    QCOMPARE(ReadAll(elsewhere.filePath("site.css")), sheet);
    const QByteArray page = ReadAll(folder.filePath("02.html"));
    QVERIFY(page.startsWith(Head("<LINK rel=\"stylesheet\" type=\"text/css\" href=\"site.css\">")));
}

// The head names the style sheet, whose name may be as long as a file system allows: the own-page
// check reads far enough to know the page again under the longest name it can meet.
void PagesTest::longestHeadIsOwn_data() {
    // Each name is the longest a file system can hand over. For example, 251 three-byte "日"
    // characters plus ".css" make 255 UTF-16 units, and 1,020 quotes or 0xFF bytes plus ".css"
    // make 1,024 bytes.
    QTest::addColumn<QByteArray>("name");
    // exFAT, NTFS: 255 UTF-16 units, each written as a character reference.
    QTest::newRow("255 CJK characters") << QByteArray("日").repeated(251) + ".css";
    QTest::newRow("127 emoji") << QByteArray("\xF0\x9F\x93\xB7").repeated(127) + ".c";
    // FUSE passes names of up to 1,024 bytes; a quote is written as six.
    QTest::newRow("1,024 bytes of quotes") << QByteArray(1020, '"') + ".css";
    QTest::newRow("1,024 bytes that are not UTF-8") << QByteArray(1020, '\xFF') + ".css";
}

// Writes only a head and a foot straight into a PageFile, with no gallery run. It then checks that
// the page is recognised as the program's own from its first OwnPageHeadBytes bytes.
void PagesTest::longestHeadIsOwn() {
    QFETCH(QByteArray, name);
    QTemporaryDir folder;
    TGallerySettings settings;
    settings.StyleSheetPath = "/elsewhere/" + name.toStdString();
    const std::string path = QFile::encodeName(folder.filePath("foto.html")).toStdString();
    PageFile page;
    // The test takes 0 from Open as success.
    QCOMPARE(page.Open(path), 0);
    WritePageHead(page, settings);
    WritePageFoot(page);
    ClosePageFile(page);
    page.Settle();
    const QByteArray written = ReadAll(folder.filePath("foto.html"));
    const qsizetype headEnd = written.indexOf("</HEAD>\r\n");
    // This guards that the name really made the head long, so the row tests the limit and not a
    // short head.
    QVERIFY(headEnd > 1500);
    // The 9 is the length of "</HEAD>\r\n". The whole line must fit within the bytes the own-page
    // check reads.
    QVERIFY2(headEnd + 9 <= qsizetype(OwnPageHeadBytes), qPrintable(QString::number(headEnd)));
    QVERIFY(IsOwnPageHead(std::string_view(written.constData(),
                                           std::min<std::size_t>(written.size(), OwnPageHeadBytes))));
}

// With the overview on, each page differs from the page without it by the head's links to the
// overview and the neighbours with the script that follows them, and by the link that leads the
// strip; nothing else. The overview is one of the program's pages.
void PagesTest::overviewAddsOnlyItsLines_data() {
    QTest::addColumn<bool>("linksAtTop");
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<QByteArray>("firstLink"); // as an href gives it
    QTest::newRow("strip above") << true << "foto.html" << QByteArray("foto.html");
    QTest::newRow("strip below, neighbour line, awkward first page")
        << false << "альбом #1.html" << QByteArray("альбом %231.html");
}

// Builds the same gallery twice, once without the overview and once with it, in two folders. From
// each page of the second build it cuts the head links, the script and the overview link, and then
// expects the first build's page byte for byte.
void PagesTest::overviewAddsOnlyItsLines() {
    QFETCH(bool, linksAtTop);
    QFETCH(QString, firstPage);
    QFETCH(QByteArray, firstLink);
    QTemporaryDir without;
    QTemporaryDir with;
    KeepWorkingFolder keep;
    for (QTemporaryDir* folder : {&without, &with}) {
        TGallerySettings settings = ThreePictures(folder->path());
        settings.LinksAtTop = linksAtTop;
        // The strip-below row also turns the neighbour line on, so that line is covered with the
        // overview too.
        settings.MakePrevNext = !linksAtTop;
        settings.FirstPageName = firstPage.toStdString();
        settings.MakeOverview = folder == &with;
        RecordingHost host;
        BuildGallery(settings, host);
    }
    QStringList pages = {"01.html", "02.html", firstPage};
    pages.sort();
    QCOMPARE(QDir(without.path()).entryList({"*.html"}, QDir::Files, QDir::Name), pages);
    pages << "index.html";
    pages.sort();
    QCOMPARE(QDir(with.path()).entryList({"*.html"}, QDir::Files, QDir::Name), pages);

    const QByteArray index = "<LINK rel=\"index\" href=\"index.html\">\r\n";
    // Every page gets the index link. Only the first two get a next link and only the last two get
    // a prev link. The prev link to the first page uses its percent-encoded href.
    const QList<QByteArray> links = {
        index + "<LINK rel=\"next\" href=\"01.html\">\r\n",
        index + "<LINK rel=\"prev\" href=\"" + firstLink +
            "\">\r\n<LINK rel=\"next\" href=\"02.html\">\r\n",
        index + "<LINK rel=\"prev\" href=\"01.html\">\r\n"};
    // The page bytes are Windows-1251, so the searched text is converted the same way.
    const QByteArray overviewLink = ToCp1251("<a href=\"index.html\">Обзор</a> ");
    for (int i = 0; i < 3; ++i) {
        // i = 0 picks the first page's own name, and i = 1 and i = 2 give 01.html and 02.html.
        const QString name = i == 0 ? firstPage : QString("0%1.html").arg(i);
        const QByteArray plain = ReadAll(without.filePath(name));
        QByteArray page = ReadAll(with.filePath(name));
        // The head's new lines stand right before "</HEAD>": the links, then the script.
        const qsizetype headEnd = page.indexOf("</HEAD>\r\n");
        // The search runs backwards from "</HEAD>", so it finds the script closest to the end of
        // the head.
        const qsizetype script = page.lastIndexOf("<SCRIPT>", headEnd);
        QVERIFY2(script > 0 && page.mid(script, headEnd - script).endsWith("</SCRIPT>\r\n"),
                 qPrintable(name));
        // The links end exactly where the script starts, so their start is the script's offset
        // minus their length.
        const qsizetype linksAt = script - ToCp1251(links[i]).size();
        QCOMPARE(page.mid(linksAt, script - linksAt), ToCp1251(links[i]));
        // Removes the links and the script in one cut, up to the "</HEAD>" line.
        page.remove(linksAt, headEnd - linksAt);
        // The overview link stands right before the strip's first entry.
        const qsizetype strip = page.indexOf(overviewLink);
        // A following "|<" proves the link stands right before the strip's first entry and not
        // somewhere else on the page.
        QVERIFY2(strip > 0 && page.mid(strip + overviewLink.size()).startsWith("|<"),
                 qPrintable(name));
        page.remove(strip, overviewLink.size());
        QCOMPARE(page, plain);
    }
    // The overview head must pass the same own-page check as the other pages. The page must end
    // its lines only with CR LF, and its heading must name the gallery folder.
    const QByteArray overview = ReadAll(with.filePath("index.html"));
    QVERIFY(IsOwnPageHead(overview.left(int(OwnPageHeadBytes)).toStdString()));
    QVERIFY(overview.endsWith("</HTML>\r\n"));
    QCOMPARE(overview.count('\n'), overview.count("\r\n"));
    const QByteArray heading = "<H1>" + QFileInfo(with.path()).fileName().toUtf8() + "</H1>";
    QVERIFY2(overview.contains(heading), overview.constData());
}

// No application object is made, as these tests need no event loop or windows.
QTEST_APPLESS_MAIN(PagesTest)
#include "tst_pages.moc"
