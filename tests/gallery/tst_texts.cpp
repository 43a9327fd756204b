// The pieces a page is made of: names, strip rows, neighbour lines, alt and src texts,
// the code page, and the reading of the row length.
#include "GalleryFixture.h"

#include "gallery/base/Cp1251.h"
#include "gallery/base/Errors.h"
#include "gallery/base/GallerySettings.h"
#include "gallery/pages/NumberStrip.h"
#include "gallery/pages/PageFile.h"
#include "gallery/pages/PageNames.h"
#include "gallery/pages/PageWriters.h"
#include "gallery/pages/StyleSheet.h"
#include "gallery/run/ClosingQuestion.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds settings whose picture list is "p0.jpg", "p1.jpg" and so on up to count - 1, so count 3
// gives p0.jpg, p1.jpg and p2.jpg. A count of 0 or below leaves the list empty because the loop
// never runs. The closing-question rows expect exactly these names back in their remarks.
TGallerySettings Pictures(int count) {
    TGallerySettings settings;
    for (int i = 0; i < count; ++i) {
        // Appended in place: GCC 12 at -O3 takes "p" + std::string for an overlapping copy.
        std::string name = std::to_string(i);
        // The index gets its "p" in front: 12 becomes "p12" here and "p12.jpg" on the next line.
        name.insert(0, 1, 'p');
        name += ".jpg";
        settings.Pictures.push_back(std::move(name));
    }
    return settings;
}

// Runs one writer into a real page file and returns the bytes it wrote.
template <typename Writer> QByteArray Written(Writer write) {
    // The temporary folder and the page inside it are removed when this function returns, so the
    // bytes must be read into memory before the return.
    QTemporaryDir folder;
    const std::string path = folder.filePath("page.html").toStdString();
    PageFile file;
    // Open returns nonzero when the file can't be created. qFatal then stops the whole test
    // binary, because without a page there is nothing to compare.
    if (file.Open(path) != 0)
        qFatal("cannot open a page file");
    // The writer runs exactly once, between opening and closing, and gets the open file by
    // reference.
    write(file);
    // The file is closed before Settle, and ReadAll comes after Settle. Reading at the path only
    // works once Settle has given the page its name.
    ClosePageFile(file);
    file.Settle(); // the page takes its name
    return ReadAll(QString::fromStdString(path));
}

} // namespace

// Qt Test drives each check. For every slot X with an X_data slot, the data slot declares columns
// and adds rows. QtTest then calls X once per row, and QFETCH copies that row's cells into locals.
// Slots run in declaration order.
class TextsTest : public QObject {
    Q_OBJECT

private slots:
    void pageNames_data();
    void pageNames();
    void strip_data();
    void strip();
    void neighbourLine_data();
    void neighbourLine();
    void altAttribute_data();
    void altAttribute();
    void pictureSource_data();
    void pictureSource();
    void codePageMatchesIconv();
    void charactersOutsideTheCodePage_data();
    void charactersOutsideTheCodePage();
    void lineBreaks_data();
    void lineBreaks();
    void lineBreaksAcrossPieces_data();
    void lineBreaksAcrossPieces();
    void lineBreaksAsReadByteByByte();
    void crLfStyleSheetAcrossBuffers_data();
    void crLfStyleSheetAcrossBuffers();
    void inOutErrorTexts_data();
    void inOutErrorTexts();
    void styleSheetFileName_data();
    void styleSheetFileName();
    void closingQuestion_data();
    void closingQuestion();
};

// The first page keeps the configured name unchanged. Every later page is named by its index,
// zero-padded to two digits, and the name grows as needed (9 gives 09.html, 100 gives 100.html).
// The link column is the href form: URL-reserved characters are percent-encoded and HTML-special
// ones become entities.
void TextsTest::pageNames_data() {
    QTest::addColumn<QString>("firstPage");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link"); // as it stands in href="..."

    QTest::newRow("first") << "foto.html" << 0 << "foto.html"
                           << "foto.html";
    QTest::newRow("first verbatim") << "index.htm" << 0 << "index.htm"
                                    << "index.htm";
    QTest::newRow("second") << "index.htm" << 1 << "01.html"
                            << "01.html";
    QTest::newRow("tenth") << "foto.html" << 9 << "09.html"
                           << "09.html";
    QTest::newRow("eleventh, no leading zero") << "foto.html" << 10 << "10.html"
                                               << "10.html";
    QTest::newRow("99") << "foto.html" << 99 << "99.html"
                        << "99.html";
    QTest::newRow("100") << "foto.html" << 100 << "100.html"
                         << "100.html";
    QTest::newRow("12345") << "foto.html" << 12345 << "12345.html"
                           << "12345.html";
    // A first page's name is encoded in links as a picture's is in src; blanks inside and
    // Cyrillic stay, so names that worked keep their bytes.
    QTest::newRow("first, blanks and Cyrillic") << "мой альбом.html" << 0 << "мой альбом.html"
                                                << "мой альбом.html";
    // A hash would start a fragment in a URL, so "альбом #1.html" is linked as "альбом %231.html".
    // The blank and the Cyrillic letters stay as they are.
    QTest::newRow("first, hash") << "альбом #1.html" << 0 << "альбом #1.html"
                                 << "альбом %231.html";
    QTest::newRow("first, question mark") << "a?b.html" << 0 << "a?b.html"
                                          << "a%3Fb.html";
    // The percent sign is itself encoded, so a browser can't read "%41" in the name as an escape.
    // The link becomes "%2541.html".
    QTest::newRow("first, percent") << "%41.html" << 0 << "%41.html"
                                    << "%2541.html";
    // Only the leading blank is encoded, because URL parsers strip blanks at the ends of a
    // reference.
    QTest::newRow("first, leading blank") << " lead.html" << 0 << " lead.html"
                                          << "%20lead.html";
    QTest::newRow("first, colon") << "c:x.html" << 0 << "c:x.html"
                                  << "c%3Ax.html";
    // A quote and an ampersand matter to the HTML attribute rather than to the URL, so they become
    // entities and not percent escapes.
    QTest::newRow("first, quote and ampersand") << "\"a&b\".html" << 0 << "\"a&b\".html"
                                                << "&quot;a&amp;b&quot;.html";
    // Any index above 0 ignores the first page's name, however awkward it is.
    QTest::newRow("second, awkward first") << "a?b.html" << 1 << "01.html"
                                           << "01.html";
}

// Each row checks, for the same settings and index, both the name on disk and the href form of
// that name.
void TextsTest::pageNames() {
    QFETCH(QString, firstPage);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, link);
    TGallerySettings settings;
    settings.FirstPageName = firstPage.toStdString();
    QCOMPARE(QString::fromStdString(PageFileName(settings, index)), name);
    QCOMPARE(QString::fromStdString(PageLink(settings, index)), link);
}

// Each entry is preceded by the separator, and the last entry is followed by one. A full row
// closes with the separator, then "<BR>\r\n", then the next row opens with the separator again.
// The page's own entry is unlinked and shown in white. Labels are 1-based, so index k shows k + 1.
// With default settings the first page is foto.html.
void TextsTest::strip_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("perRow");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("one picture") << 1 << 10 << 0 << "|"
                                 << QByteArray("|<font color=\"white\">1</font>|");
    QTest::newRow("one per row")
        << 3 << 1 << 1 << "|"
        << QByteArray("|<a href=\"foto.html\">1</a>|<BR>\r\n|<font "
                      "color=\"white\">2</font>|<BR>\r\n|<a href=\"02.html\">3</a>|");
    // The break only goes between rows. A single full row gets no trailing break.
    QTest::newRow("row as long as the gallery: no break")
        << 3 << 3 << 2 << "|"
        << QByteArray("|<a href=\"foto.html\">1</a>|<a href=\"01.html\">2</a>|<font "
                      "color=\"white\">3</font>|");
    // With an empty separator, the break still appears between rows, with nothing around it.
    QTest::newRow("empty separator, break is bare")
        << 3 << 2 << 0 << ""
        << QByteArray("<font color=\"white\">1</font><a href=\"01.html\">2</a><BR>\r\n<a "
                      "href=\"02.html\">3</a>");
    // A row length of 0 behaves like 1, so each entry sits on its own row.
    QTest::newRow("row length 0 is one a row")
        << 2 << 0 << 0 << "|"
        << QByteArray("|<font color=\"white\">1</font>|<BR>\r\n|<a href=\"01.html\">2</a>|");
    // A negative row length behaves like 1 as well.
    QTest::newRow("negative row length is one a row")
        << 2 << -3 << 1 << "|"
        << QByteArray("|<a href=\"foto.html\">1</a>|<BR>\r\n|<font color=\"white\">2</font>|");
    // The separator is inserted byte for byte. Its markup and its quote are not escaped.
    QTest::newRow("markup separator verbatim")
        << 2 << 10 << 0 << " <b>\"</b> "
        << QByteArray(" <b>\"</b> <font color=\"white\">1</font> <b>\"</b> <a "
                      "href=\"01.html\">2</a> <b>\"</b> ");

    // Eleven pictures, ten a row: one break, before the entry labelled 11, which links to 10.html.
    QByteArray eleven;
    // Builds the expected strip for eleven pictures, with the page's own entry at index 3 (label
    // 4).
    for (int k = 0; k < 11; ++k) {
        // Index 10 opens the second row, so the closing separator and break of the first row come
        // before its own separator.
        if (k == 10)
            eleven += "|<BR>\r\n";
        eleven += "|";
        if (k == 3)
            eleven += "<font color=\"white\">4</font>";
        else if (k == 0)
            eleven += "<a href=\"foto.html\">1</a>";
        else
            eleven += QString("<a href=\"%1.html\">%2</a>")
                          .arg(k, 2, 10, QChar('0'))
                          .arg(k + 1)
                          .toLatin1();
    }
    // The strip ends with a closing separator after the last entry.
    eleven += "|";
    QTest::newRow("eleven, ten a row") << 11 << 10 << 3 << "|" << eleven;

    // Long strips, whose parts around the page's own entry are long pieces of their own: the own
    // entry opening a row, and closing the strip.
    const auto forty = [](int index) {
        // Other entries are zero-padded to two digits, so k = 20 links "20.html" and is labelled
        // 21.
        QByteArray bytes;
        for (int k = 0; k < 40; ++k) {
            if (k > 0 && k % 10 == 0)
                bytes += "|<BR>\r\n";
            bytes += "|";
            if (k == index)
                bytes += QString("<font color=\"white\">%1</font>").arg(k + 1).toLatin1();
            else if (k == 0)
                bytes += "<a href=\"foto.html\">1</a>";
            else
                bytes += QString("<a href=\"%1.html\">%2</a>")
                             .arg(k, 2, 10, QChar('0'))
                             .arg(k + 1)
                             .toLatin1();
        }
        return bytes + "|";
    };
    // Index 20 is the first entry of the third row, directly after a break.
    QTest::newRow("forty, own entry opens a row") << 40 << 10 << 20 << "|" << forty(20);
    // Index 39 is the last entry, right before the strip's closing separator.
    QTest::newRow("forty, own entry last") << 40 << 10 << 39 << "|" << forty(39);
}

void TextsTest::strip() {
    QFETCH(int, count);
    QFETCH(int, perRow);
    QFETCH(int, index);
    QFETCH(QString, separator);
    QFETCH(QByteArray, expected);

    // The strip is built once from the settings, and Write is then called with the page's own
    // index.
    TGallerySettings settings = Pictures(count);
    settings.LinksPerRow = perRow;
    settings.Separator = separator.toStdString();
    // As a run writes it: the links around the page's own entry from the strip itself.
    const NumberStrip strip(settings);
    // The lambda captures strip and index by reference, which is sound because Written calls it
    // before this statement ends.
    QCOMPARE(Written([&](PageFile& file) { strip.Write(file, index); }), expected);
}

// The previous and next links are joined by four non-breaking spaces, and the line ends with two
// br tags and CR LF. A page with no neighbour on one side drops that link but keeps the gap, so a
// single picture yields only the gap and the line end.
void TextsTest::neighbourLine_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("prev");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QByteArray>("expected"); // UTF-8

    const QByteArray gap = "&nbsp;&nbsp;&nbsp;&nbsp;";
    // One picture at index 0 has neither a previous nor a next page.
    QTest::newRow("one picture") << 1 << 0 << "<-"
                                 << "->" << gap + "<br><br>\r\n";
    // The page before index 1 is index 0, which carries the first page's name instead of 00.html.
    QTest::newRow("second page links back to the first page")
        << 3 << 1 << "<-"
        << "->"
        << "<a href=\"foto.html\"><-</a>" + gap + "<a href=\"02.html\">-></a><br><br>\r\n";
    QTest::newRow("index 8") << 12 << 8 << "<-"
                             << "->"
                             << "<a href=\"07.html\"><-</a>" + gap +
                                    "<a href=\"09.html\">-></a><br><br>\r\n";
    // Index 9 has neighbours 08 and 10, where the number stops needing its padding zero.
    QTest::newRow("index 9") << 12 << 9 << "<-"
                             << "->"
                             << "<a href=\"08.html\"><-</a>" + gap +
                                    "<a href=\"10.html\">-></a><br><br>\r\n";
    QTest::newRow("index 10") << 12 << 10 << "<-"
                              << "->"
                              << "<a href=\"09.html\"><-</a>" + gap +
                                     "<a href=\"11.html\">-></a><br><br>\r\n";
    // Empty texts still produce anchors, with nothing between their tags.
    QTest::newRow("empty texts") << 3 << 1 << ""
                                 << ""
                                 << "<a href=\"foto.html\"></a>" + gap +
                                        "<a href=\"02.html\"></a><br><br>\r\n";
}

// The expected bytes are UTF-8 in the row. They pass through ToCp1251 before the comparison, so
// they are matched against the bytes actually written.
void TextsTest::neighbourLine() {
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QString, prev);
    QFETCH(QString, next);
    QFETCH(QByteArray, expected);

    TGallerySettings settings = Pictures(count);
    settings.PrevText = prev.toStdString();
    settings.NextText = next.toStdString();
    QCOMPARE(Written([&](PageFile& file) { WriteNeighbourLinks(file, settings, index); }),
             ToCp1251(expected));
}

// The attribute is empty unless ClickToNext is set and the text is non-empty. Otherwise it is a
// leading space followed by alt="text". The text is put in verbatim, quotes included, and a lone
// blank counts as non-empty.
void TextsTest::altAttribute_data() {
    QTest::addColumn<bool>("clickToNext");
    QTest::addColumn<QString>("altText");
    QTest::addColumn<QString>("attribute");

    QTest::newRow("off") << false << "Следующая..."
                         << "";
    QTest::newRow("on, empty text") << true << ""
                                    << "";
    QTest::newRow("on") << true << "Следующая..."
                        << " alt=\"Следующая...\"";
    QTest::newRow("quote verbatim") << true << "say \"next\""
                                    << " alt=\"say \"next\"\"";
    QTest::newRow("blank is not empty") << true << " "
                                        << " alt=\" \"";
}

// Each row sets only the two settings that feed the attribute, and compares the returned string as
// is.
void TextsTest::altAttribute() {
    QFETCH(bool, clickToNext);
    QFETCH(QString, altText);
    QFETCH(QString, attribute);
    TGallerySettings settings;
    settings.ClickToNext = clickToNext;
    settings.AltText = altText.toStdString();
    QCOMPARE(QString::fromStdString(AltAttribute(settings)), attribute);
}

// The name column holds raw file-name bytes, which may be valid UTF-8 or not. The source column is
// what appears in src: HTML entities for quote, angle brackets and ampersand; percent escapes for
// the percent sign, hash, question mark, control characters, backslash, colon, blanks at either
// end and bytes that don't form UTF-8. Valid UTF-8 outside the code page stays unchanged.
void TextsTest::pictureSource_data() {
    QTest::addColumn<QByteArray>("name"); // the file name's bytes, UTF-8 or not
    QTest::addColumn<QString>("source");

    QTest::newRow("plain") << QByteArray("a.jpg") << "a.jpg";
    QTest::newRow("spaces and Cyrillic unchanged")
        << QByteArray("моё фото 1.jpg") << "моё фото 1.jpg";
    QTest::newRow("quote") << QByteArray("a\"b.jpg") << "a&quot;b.jpg";
    QTest::newRow("markup") << QByteArray("<a&b>.jpg") << "&lt;a&amp;b&gt;.jpg";
    QTest::newRow("apostrophe unchanged") << QByteArray("it's.jpg") << "it's.jpg";
    QTest::newRow("percent") << QByteArray("100%.jpg") << "100%25.jpg";
    QTest::newRow("hash and question mark") << QByteArray("#1?.jpg") << "%231%3F.jpg";
    // U+0085 is a C1 control. Its two UTF-8 bytes C2 85 are each escaped, giving "%C2%85", next to
    // the tab as %09 and DEL as %7F.
    QTest::newRow("control characters")
        << (QString("a\tb\x7F") + QChar(0x85) + ".jpg").toUtf8() << "a%09b%7F%C2%85.jpg";
    QTest::newRow("last C1 control") << QByteArray("a\xC2\x9F.jpg") << "a%C2%9F.jpg";
    // U+00A0 lies just past the C1 range U+0080..U+009F, so it stays as it is.
    QTest::newRow("no-break space after C1 unchanged")
        << QByteArray("a\xC2\xA0.jpg") << QString::fromUtf8("a\u00A0.jpg");
    QTest::newRow("outside the code page unchanged")
        << QByteArray("日本 \xF0\x9F\x93\xB7.jpg") << "日本 \U0001F4F7.jpg";
    // A URL parser reads "\\" as "/" and "photo:" as a scheme.
    QTest::newRow("backslash") << QByteArray("back\\slash.jpg") << "back%5Cslash.jpg";
    QTest::newRow("colon") << QByteArray("photo:1.jpg") << "photo%3A1.jpg";
    QTest::newRow("drive-letter look") << QByteArray("c:\\x.jpg") << "c%3A%5Cx.jpg";
    // A URL parser strips blanks at both ends; those inside stay.
    QTest::newRow("leading blanks") << QByteArray("  a b.jpg") << "%20%20a b.jpg";
    QTest::newRow("trailing blanks") << QByteArray("a b.jpg  ") << "a b.jpg%20%20";
    QTest::newRow("only blanks") << QByteArray("   ") << "%20%20%20";
    // The blank follows the tab, which is escaped as %09. That makes the blank an inner one, so it
    // stays.
    QTest::newRow("blank after an encoded tab is inside") << QByteArray("\t a") << "%09 a";
    // Bytes that are not UTF-8 keep their value, so the src names the file on disk.
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9.jpg") << "caf%E9.jpg";
    QTest::newRow("Windows-1251 bytes")
        << QByteArray("\xF4\xEE\xF2\xEE 1.jpg") << "%F4%EE%F2%EE 1.jpg";
    QTest::newRow("byte beside Cyrillic") << QByteArray("\xE9фото.jpg") << "%E9фото.jpg";
    QTest::newRow("cut short at the end") << QByteArray("a\xD0") << "a%D0";
    // Overlong forms, surrogates and values above U+10FFFF don't count as UTF-8, so every one of
    // their bytes is escaped.
    QTest::newRow("overlong slash and surrogate")
        << QByteArray("\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80.jpg")
        << "%C0%AF%ED%A0%80%F4%90%80%80.jpg";
    QTest::newRow("stray continuation byte") << QByteArray("a\x80\xBF.jpg") << "a%80%BF.jpg";
}

void TextsTest::pictureSource() {
    QFETCH(QByteArray, name);
    QFETCH(QString, source);
    // The raw bytes reach PictureSource through toStdString unchanged, invalid UTF-8 included.
    QCOMPARE(QString::fromStdString(PictureSource(name.toStdString())), source);
}

// For every high byte 0x80..0xFF, the table in Cp1251ToUnicode must agree with iconv's CP1251
// decoder. A byte iconv can't map must give 0 from the table.
void TextsTest::codePageMatchesIconv() {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        // Calling iconv with all four pointers null returns the descriptor to its initial state,
        // so each byte converts on its own.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv returns (size_t)-1 when the byte has no character, so mapped is false then.
        const bool mapped =
            iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
        const QString expected =
            mapped ? QString::fromUtf8(out, static_cast<int>(sizeof out - outLeft)) : QString();
        const char32_t actual = Cp1251ToUnicode(static_cast<unsigned char>(byte));
        // A result of 0 stands for "no character" and is compared as an empty string, matching the
        // unmapped case.
        QCOMPARE(actual == 0 ? QString() : QString::fromUcs4(&actual, 1), expected);

        // Only mapped bytes are checked in reverse. Their UTF-8 form must encode back to exactly
        // that one byte.
        if (mapped) { // and back: the character becomes its one byte
            std::string encoded;
            AppendAsCp1251(encoded, expected.toStdString());
            QCOMPARE(encoded, std::string(1, static_cast<char>(byte)));
        }
    }
    iconv_close(cd);
}

// Characters the code page can't hold become decimal numeric references. Input that isn't UTF-8
// becomes &#65533;, which is U+FFFD.
void TextsTest::charactersOutsideTheCodePage_data() {
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Japanese") << QByteArray("日本") << QByteArray("&#26085;&#26412;");
    QTest::newRow("emoji") << QByteArray("a\xF0\x9F\x93\xB7") << QByteArray("a&#128247;");
    QTest::newRow("Latin-1 letter") << QByteArray("é") << QByteArray("&#233;");
    QTest::newRow("not UTF-8") << QByteArray("a\xFF"
                                             "b")
                               << QByteArray("a&#65533;b");
    // D0 starts a two-byte sequence, but the input ends, so the cut piece gets one replacement.
    QTest::newRow("cut short") << QByteArray("a\xD0") << QByteArray("a&#65533;");
    // One replacement for each maximal piece of a well-formed sequence, and for each byte that
    // begins none, as browsers read (the WHATWG decoder).
    QTest::newRow("surrogate") << QByteArray("a\xED\xA0\x80z")
                               << QByteArray("a&#65533;&#65533;&#65533;z");
    // E2 82 is a valid start of a three-byte sequence cut short, so both bytes together get a
    // single replacement.
    QTest::newRow("three-byte sequence cut at the end")
        << QByteArray("a\xE2\x82") << QByteArray("a&#65533;");
    QTest::newRow("three-byte sequence cut before a letter")
        << QByteArray("a\xE2\x82z") << QByteArray("a&#65533;z");
    QTest::newRow("four-byte sequence cut") << QByteArray("\xF0\x9F\x98z")
                                            << QByteArray("&#65533;z");
    // After the one replacement for the cut E2 82, the well-formed pair D0 AF still converts to
    // its single code-page byte.
    QTest::newRow("cut sequence before another")
        << QByteArray("\xE2\x82\xD0\xAF") << QByteArray("&#65533;\xDF");
    // C0 never begins a sequence, and AF then stands alone, so each byte gets its own replacement.
    QTest::newRow("overlong two bytes") << QByteArray("\xC0\xAF") << QByteArray("&#65533;&#65533;");
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF")
                                          << QByteArray("&#65533;&#65533;&#65533;");
    // After F4, a second byte must lie in 80..8F, so F4 90 80 80 gives four replacements.
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                    << QByteArray("&#65533;&#65533;&#65533;&#65533;");
    QTest::newRow("lone continuation bytes") << QByteArray("\x80\xBF")
                                             << QByteArray("&#65533;&#65533;");
    // Characters the code page holds become one byte each, with no references.
    QTest::newRow("euro and Cyrillic") << QByteArray("€Ёя") << QByteArray("\x88\xA8\xFF");
}

void TextsTest::charactersOutsideTheCodePage() {
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, bytes);
    std::string encoded;
    AppendAsCp1251(encoded, utf8.toStdString());
    QCOMPARE(QByteArray::fromStdString(encoded), bytes);
}

// Every LF and every lone CR becomes CR LF, while CR LF stays one break. "\n\r" is two breaks,
// because its LF comes first and its CR then stands alone.
void TextsTest::lineBreaks_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("copy");

    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR LF kept") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb");
    QTest::newRow("LF CR is two") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("no final break") << QByteArray("a") << QByteArray("a");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

// WithCrLfLineBreaks converts a whole text in one call, and an empty text stays empty.
void TextsTest::lineBreaks() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, copy);
    QCOMPARE(QByteArray::fromStdString(WithCrLfLineBreaks(text.toStdString())), copy);
}

// A text arriving in pieces converts as it would whole, wherever the edges fall: "/" marks them.
void TextsTest::lineBreaksAcrossPieces_data() {
    QTest::addColumn<QByteArray>("pieces");
    QTest::addColumn<QByteArray>("copy");

    // The converter holds no pending output, since "a/\r" already yields "a\r\n" with no further
    // call. A CR is written as CR LF when it is seen, and an LF that directly follows it, even at
    // the start of the next piece, is dropped.
    QTest::newRow("CR / LF is one break") << QByteArray("a\r/\nb") << QByteArray("a\r\nb");
    // An empty piece between the CR and the LF leaves that state as it was.
    QTest::newRow("CR / empty / LF") << QByteArray("a\r//\nb") << QByteArray("a\r\nb");
    QTest::newRow("CR / CR") << QByteArray("a\r/\rb") << QByteArray("a\r\n\r\nb");
    // An LF ending one piece is a break of its own, so a following CR LF is a second break.
    QTest::newRow("LF / CR LF") << QByteArray("a\n/\r\nb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("CR / LF LF") << QByteArray("a\r/\n\nb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("CR / text") << QByteArray("a\r/b") << QByteArray("a\r\nb");
    QTest::newRow("final CR") << QByteArray("a/\r") << QByteArray("a\r\n");
    QTest::newRow("LF / LF") << QByteArray("\n/\n") << QByteArray("\r\n\r\n");
    QTest::newRow("long runs, mixed") << QByteArray("aaaa\rbbbb\n\rcc/cc\r\ndd\r/\n\r/ee")
                                      << QByteArray("aaaa\r\nbbbb\r\n\r\ncccc\r\ndd\r\n\r\nee");
    QTest::newRow("CR LF throughout") << QByteArray("a\r\nb/\r\nc\r\n/d")
                                      << QByteArray("a\r\nb\r\nc\r\nd");
    QTest::newRow("CR LF / CR / LF CR LF") << QByteArray("a\r\n/\r/\nb\r\n")
                                           << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("CR / text CR LF") << QByteArray("a\r/b\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR LF / LF") << QByteArray("a\r\n/\nb") << QByteArray("a\r\n\r\nb");
    QTest::newRow("CR LF / CR CR LF") << QByteArray("a\r\n/\r\r\n")
                                      << QByteArray("a\r\n\r\n\r\n");
    QTest::newRow("LF first") << QByteArray("\nb\r\n") << QByteArray("\r\nb\r\n");
    // Pieces longer than the sixteen bytes looked at together, breaks on their edges.
    QTest::newRow("long, CR LF over sixteen")
        << QByteArray("0123456789abcde\r\n0123456789ab\r\n/0123456789abcdef\r\n0123")
        << QByteArray("0123456789abcde\r\n0123456789ab\r\n0123456789abcdef\r\n0123");
    // "0123456789abcdef" is sixteen bytes, so the lone LF sits at offset 16.
    QTest::newRow("long, lone LF at sixteen")
        << QByteArray("0123456789abcdef\nx\r\n0123456789abcdef")
        << QByteArray("0123456789abcdef\r\nx\r\n0123456789abcdef");
    // The CR is at offset 15, the last of the first sixteen, and is followed by a letter, not an
    // LF.
    QTest::newRow("long, lone CR at fifteen")
        << QByteArray("0123456789abcde\rx\r\n0123456789abcdef")
        << QByteArray("0123456789abcde\r\nx\r\n0123456789abcdef");
}

// Converted piece by piece, and as the style-sheet copy does it: a piece that needs no change
// is taken as it is.
void TextsTest::lineBreaksAcrossPieces() {
    QFETCH(QByteArray, pieces);
    QFETCH(QByteArray, copy);
    // Each piece is fed to Convert, and the converter's state carries across the calls.
    CrLfLineBreaks lineBreaks;
    std::string out;
    // split keeps empty pieces, so "//" passes an empty piece too.
    for (const QByteArray& piece : pieces.split('/'))
        lineBreaks.Convert(piece.toStdString(), out);
    QCOMPARE(QByteArray::fromStdString(out), copy);
    CrLfLineBreaks asCopied;
    std::string copied;
    // In the second path, a piece TakeUnchanged accepts is appended by the caller verbatim. Only
    // the other pieces go through Convert, and the result must still match.
    for (const QByteArray& piece : pieces.split('/')) {
        if (asCopied.TakeUnchanged(piece.toStdString()))
            copied += piece.toStdString();
        else
            asCopied.Convert(piece.toStdString(), copied);
    }
    QCOMPARE(QByteArray::fromStdString(copied), copy);
    // The third path is the whole text with the markers removed, converted in one call. The copy
    // keeps pieces itself unchanged.
    QCOMPARE(QByteArray::fromStdString(WithCrLfLineBreaks(QByteArray(pieces).replace("/", "").toStdString())),
             copy);
}

// Texts of letters, CRs and LFs, long enough to cross the sixteen bytes looked at together,
// cut at random places: converted in pieces they read as a byte-by-byte reading of the whole.
void TextsTest::lineBreaksAsReadByteByByte() {
    // This is the reference: each CR or LF gives CR LF, and an LF right after a CR is skipped,
    // since the pair is one break.
    const auto byteByByte = [](const std::string& text) {
        std::string copy;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] != '\r' && text[at] != '\n') {
                copy += text[at];
                continue;
            }
            copy += "\r\n";
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
        }
        return copy;
    };
    std::mt19937 random(20261215); // the same texts on every run
    for (int round = 0; round < 3000; ++round) {
        // Mostly letters in some texts, mostly breaks in others.
        const int letters = 1 + int(random() % 4);
        // Lengths run 0..89, so empty texts are covered as well.
        std::string text(random() % 90, ' ');
        for (char& c : text) {
            const unsigned pick = random() % (letters + 2);
            c = pick == 0 ? '\r' : pick == 1 ? '\n' : char('a' + pick);
        }
        // Both ends are cut positions, plus up to three random ones. Repeated positions make empty
        // pieces, and sorting keeps the pieces in order.
        std::vector<std::size_t> cuts{0, text.size()};
        for (unsigned n = random() % 4; n > 0; --n)
            cuts.push_back(random() % (text.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        CrLfLineBreaks lineBreaks;
        std::string out;
        CrLfLineBreaks asCopied;
        std::string copied;
        for (std::size_t n = 0; n + 1 < cuts.size(); ++n) {
            // The view points into text, which outlives every use of piece in this round.
            const std::string_view piece(text.data() + cuts[n], cuts[n + 1] - cuts[n]);
            lineBreaks.Convert(piece, out);
            if (asCopied.TakeUnchanged(piece))
                copied += piece;
            else
                asCopied.Convert(piece, copied);
        }
        // Both the Convert-only output and the copy-style output must equal the reference.
        const std::string expected = byteByByte(text);
        QCOMPARE(QByteArray::fromStdString(out), QByteArray::fromStdString(expected));
        QCOMPARE(QByteArray::fromStdString(copied), QByteArray::fromStdString(expected));
    }
}

// A style sheet with CR LF line breaks that spans many read buffers, with a CR LF split by the
// edge of one of them and, in some rows, other breaks in one buffer only: copied byte for byte
// but for those.
void TextsTest::crLfStyleSheetAcrossBuffers_data() {
    // odd is inserted right after the split line. An empty value leaves only CR LF breaks in the
    // sheet.
    QTest::addColumn<QByteArray>("odd");
    QTest::newRow("CR LF only") << QByteArray();
    QTest::newRow("one LF") << QByteArray("x\n");
    QTest::newRow("one lone CR") << QByteArray("x\ry");
}

void TextsTest::crLfStyleSheetAcrossBuffers() {
    QFETCH(QByteArray, odd);
    // The sheet is made larger than five of these, so copying it spans at least six of them.
    constexpr int Buffer = 64 * 1024;
    QByteArray sheet;
    // Each line is 28 bytes, ending in CR LF.
    while (sheet.size() < 5 * Buffer + 100) {
        sheet += "p.line { color: #123456; }\r\n";
        // This runs the first time the size lies inside the third buffer. The 'y' padding puts
        // "split" at 3 * Buffer - 6, the CR at 3 * Buffer - 1 and the LF at 3 * Buffer.
        if (sheet.size() / Buffer == 2 && !sheet.contains("split")) {
            // A CR as the last byte of the third buffer, its LF the first of the fourth.
            sheet += QByteArray(3 * Buffer - 6 - sheet.size(), 'y') + "split\r\n";
            sheet += odd;
        }
    }
    // This confirms where the split landed before anything is copied.
    QCOMPARE(sheet.indexOf("split\r\n"), 3 * Buffer - 6);
    QByteArray expected = sheet;
    // All breaks are normalised to LF and then to CR LF, so CR LF stays and only the odd LF or
    // lone CR changes.
    expected.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    WriteAll(folder.filePath("source.css"), sheet);
    QVERIFY(QDir(folder.path()).mkdir("out"));
    // The working folder is changed just below, and keep stays alive until the test ends.
    KeepWorkingFolder keep;
    QVERIFY(QDir::setCurrent(folder.filePath("out")));
    int pumps = 0;
    // The relative path is resolved from "out", and the copy lands there under the file's own
    // name. The callback counts each time it is called.
    CopyStyleSheet("../source.css", [&pumps] { ++pumps; });
    QVERIFY(ReadAll(folder.filePath("out/source.css")) == expected);
    // More than 5 * 64 KiB of input needs at least six reads, so at least six calls are expected.
    QVERIFY(pumps >= 6); // the windows were served once a buffer
}

// Certain errno values map onto fixed numbers and texts: 2, 3, 4, 5 and 101. Any other value keeps
// its own number, with the text "I/O error" followed by that number.
void TextsTest::inOutErrorTexts_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("ENOENT") << ENOENT << 2 << "File not found";
    QTest::newRow("ENOTDIR") << ENOTDIR << 3 << "Invalid filename";
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 3 << "Invalid filename";
    QTest::newRow("ELOOP") << ELOOP << 3 << "Invalid filename";
    QTest::newRow("EMFILE") << EMFILE << 4 << "Too many open files";
    QTest::newRow("ENFILE") << ENFILE << 4 << "Too many open files";
    QTest::newRow("EACCES") << EACCES << 5 << "File access denied";
    QTest::newRow("EPERM") << EPERM << 5 << "File access denied";
    QTest::newRow("EROFS") << EROFS << 5 << "File access denied";
    QTest::newRow("ENOSPC") << ENOSPC << 101 << "Disk full";
    QTest::newRow("EDQUOT") << EDQUOT << 101 << "Disk full";
    QTest::newRow("EIO keeps its own number") << EIO << EIO << QString("I/O error %1").arg(EIO);
    QTest::newRow("EEXIST") << EEXIST << EEXIST << QString("I/O error %1").arg(EEXIST);
}

void TextsTest::inOutErrorTexts() {
    QFETCH(int, err);
    QFETCH(int, number);
    QFETCH(QString, text);
    // FromErrno builds the error from the errno value alone. Number and what() are then checked
    // against the row.
    const EInOutError failure = EInOutError::FromErrno(err);
    QCOMPARE(failure.Number(), number);
    QCOMPARE(QString(failure.what()), text);
}

// The name is what follows the last slash, backslash or drive colon. A path with none of these,
// even a single blank, is returned whole.
void TextsTest::styleSheetFileName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("bare") << "site.css"
                          << "site.css";
    QTest::newRow("slash") << "/home/me/site.css"
                           << "site.css";
    QTest::newRow("backslash") << "C:\\web\\site.css"
                               << "site.css";
    QTest::newRow("drive letter only") << "C:site.css"
                                       << "site.css";
    QTest::newRow("blank") << " "
                           << " ";
}

void TextsTest::styleSheetFileName() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    // The result is copied into a std::string before it becomes a QString.
    QCOMPARE(QString::fromStdString(std::string(StyleSheetFileName(path.toStdString()))), name);
}

// The question at the end of a run: the design's caption and words when every photo went as
// asked; otherwise a caption that says there are remarks, and each remark with its photos in
// the form their number asks for and what to do about them, before the design's question.
void TextsTest::closingQuestion_data() {
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<int>("tooLarge");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("said"); // in this order, before the question
    const QString remarks = "Галерея создана с замечаниями";
    // With no remarks, the success caption is used, and the text is only the question.
    QTest::newRow("nothing to remark") << 0 << 0 << "Файлы успешно обработаны!" << QStringList();
    QTest::newRow("one unreadable")
        << 1 << 0 << remarks
        << QStringList{"Не удалось прочитать как JPEG фотографию p0.jpg, её страница показывает "
                       "оригинал. Если файл повреждён или обрезан, скопируйте его с камеры ещё "
                       "раз; если это не JPEG, сохраните его как JPEG в графическом редакторе. "
                       "Затем создайте галерею снова.\n"};
    // Several unreadable files are listed after their count, joined by ", ".
    QTest::newRow("two unreadable")
        << 2 << 0 << remarks
        << QStringList{"Не удалось прочитать как JPEG 2 фотографии: p0.jpg, p1.jpg. Их страницы "
                       "показывают оригиналы.",
                       "скопируйте с камеры ещё раз"};
    // The noun's form follows the count: 2 and 3 take one form, 5 and 11 another, and 1 and 21 a
    // third, as these rows show.
    QTest::newRow("eleven unreadable")
        << 11 << 0 << remarks << QStringList{"как JPEG 11 фотографий: p0.jpg, p1.jpg, "};
    QTest::newRow("twenty-one unreadable")
        << 21 << 0 << remarks << QStringList{"как JPEG 21 фотографию: p0.jpg, "};
    QTest::newRow("one too large")
        << 0 << 1 << remarks
        << QStringList{"Фотография p0.jpg слишком велика для уменьшенной копии (прогрессивный "
                       "JPEG), её страница показывает оригинал. Сохраните её в графическом "
                       "редакторе как обычный, не прогрессивный JPEG и создайте галерею снова.\n"};
    QTest::newRow("three too large")
        << 0 << 3 << remarks
        << QStringList{"3 фотографии слишком велики для уменьшенных копий (прогрессивный JPEG): "
                       "p0.jpg, p1.jpg, p2.jpg. Их страницы показывают оригиналы. Сохраните их"};
    QTest::newRow("five too large")
        << 0 << 5 << remarks << QStringList{"5 фотографий слишком велики для уменьшенных"};
    QTest::newRow("twenty-one too large")
        << 0 << 21 << remarks << QStringList{"21 фотография слишком велика для уменьшенных"};
    // The unreadable remark comes first. The too-large remark follows right after its closing
    // newline.
    QTest::newRow("both") << 1 << 2 << remarks
                          << QStringList{"фотографию p0.jpg, её страница",
                                         "Затем создайте галерею снова.\n2 фотографии слишком"};
}

void TextsTest::closingQuestion() {
    QFETCH(int, unreadable);
    QFETCH(int, tooLarge);
    QFETCH(QString, caption);
    QFETCH(QStringList, said);
    // The remark names come from Pictures, so they are "p0.jpg" and onward.
    RunRemarks remarks;
    remarks.unreadable = Pictures(unreadable).Pictures;
    remarks.tooLarge = Pictures(tooLarge).Pictures;
    const ClosingQuestion question = AskToView(remarks);
    QCOMPARE(QString::fromStdString(question.caption), caption);
    const QString text = QString::fromStdString(question.text);
    // Every text ends with LF, CR and then the question, whatever remarks come before.
    QVERIFY2(text.endsWith("\n\rПросмотреть результат ?"), qPrintable(text));
    // With nothing said, the text must be exactly the question line.
    if (said.isEmpty())
        QCOMPARE(text, "\n\rПросмотреть результат ?");
    // Each search starts past the previous match, so the pieces must appear in the listed order
    // without overlapping.
    qsizetype from = 0;
    for (const QString& piece : said) {
        const qsizetype at = text.indexOf(piece, from);
        QVERIFY2(at >= 0,
                 qPrintable(piece + "\n   not after " + QString::number(from) + " in\n" + text));
        from = at + piece.size();
    }
}

// This provides a main without a Qt application object. The moc file supplies the slot metadata,
// because the class is declared in this .cpp.
QTEST_APPLESS_MAIN(TextsTest)
#include "tst_texts.moc"
