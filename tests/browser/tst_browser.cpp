// A gallery of awkwardly named pictures opened in headless Chromium: every picture must load,
// every link must land on a file, and the texts must read as typed. One browser start in all.
#include "../gallery/GalleryFixture.h"

#include "gallery/GalleryRun.h"
#include "gallery/GallerySettings.h"
#include "gallery/PageNames.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each picture is a little wider than the one before, so a page that shows the wrong
// picture is told apart from one that shows its own.
int PictureWidth(int index) {
    return 40 + index;
}

const QList<QByteArray> PictureNames = {
    "фото 1.jpg",
    "a&b.jpg",
    "say \"cheese\".jpg",
    "it's.jpg",
    "100%.jpg",
    "a#b.jpg",
    "why?.jpg",
    "日本.jpg",
    "\xF0\x9F\x99\x82 smile.jpg",
    " leading blank.jpg",
    "back\\slash.jpg",
    "photo:1.jpg",
    "caf\xE9.jpg",            // Latin-1, as archives made on Windows hold it
    "\xF4\xEE\xF2\xEE 2.jpg", // Windows-1251 "фото 2"
    "trailing blank.jpg ",
    "<b>&amp;.jpg",
};

const QByteArray UnderPhotoWords = "Выпускной 11 «Б»";

void WriteBytesTo(const QByteArray& path, const QByteArray& bytes) {
    std::FILE* file = std::fopen(path.constData(), "wb");
    if (!file)
        qFatal("cannot create %s", path.constData());
    const bool written = std::fwrite(bytes.constData(), 1, bytes.size(), file) ==
                         static_cast<std::size_t>(bytes.size());
    if (std::fclose(file) != 0 || !written)
        qFatal("cannot write %s", path.constData());
}

QByteArray Jpeg(int width, QColor colour) {
    QImage image(width, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG"))
        qFatal("Qt cannot write JPEG here");
    return bytes;
}

bool FileExists(const QByteArray& path) {
    struct stat info {};
    return stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// QTemporaryDir removes by QString names, which cannot spell a name that is not UTF-8; this
// empties the folder by its bytes first.
class RemoveFilesByBytes {
public:
    explicit RemoveFilesByBytes(QByteArray folder) : folder_(std::move(folder)) {}
    ~RemoveFilesByBytes() {
        DIR* dir = opendir(folder_.constData());
        if (!dir)
            return;
        while (const dirent* entry = readdir(dir))
            if (entry->d_type == DT_REG)
                unlink((folder_ + "/" + entry->d_name).constData());
        closedir(dir);
    }

private:
    QByteArray folder_;
};

// The file-system bytes of a file URL, as Chromium resolved it.
QByteArray PathOfFileUrl(const QByteArray& url) {
    if (!url.startsWith("file://"))
        return {};
    return QByteArray::fromPercentEncoding(url.mid(7));
}

// Loads every page in a frame; once all frames and their pictures are in, writes what it
// found as lines of percent-encoded words into #report, which --dump-dom hands back.
QByteArray Harness(const QStringList& pages) {
    QByteArray html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n";
    for (const QString& page : pages)
        html += "<iframe src=\"" + page.toUtf8() + "\"></iframe>\n";
    html += R"(<pre id="report"></pre>
<script>
window.addEventListener('load', function () {
  var lines = [];
  function add(words) { lines.push(words.map(function (w) { return encodeURIComponent(w); }).join(' ')); }
  document.querySelectorAll('iframe').forEach(function (frame, page) {
    try {
      var doc = frame.contentDocument;
      add(['PAGE', page, doc.characterSet]);
      Array.from(doc.images).forEach(function (img) { add(['IMG', page, img.naturalWidth, img.src]); });
      Array.from(doc.links).forEach(function (a) { add(['LINK', page, a.href, a.textContent]); });
      doc.querySelectorAll('font[color=Red]').forEach(function (f) { add(['UNDER', page, f.textContent]); });
    } catch (e) {
      add(['ERROR', page, String(e)]);
    }
  });
  add(['END']);
  document.getElementById('report').textContent = lines.join('\n');
});
</script>
</body></html>
)";
    return html;
}

} // namespace

class BrowserTest : public QObject {
    Q_OBJECT

private slots:
    void galleryShowsRightInChromium();
};

void BrowserTest::galleryShowsRightInChromium() {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty()) {
        if (qEnvironmentVariable("CI") == "true")
            QFAIL("chromium is not installed (tools/install-deps.sh installs it)");
        QSKIP("chromium is not installed; run tools/install-deps.sh to check pages in a browser");
    }

    QTemporaryDir folder;
    QTemporaryDir profile;
    QVERIFY(folder.isValid() && profile.isValid());
    KeepWorkingFolder keep;
    const QByteArray folderBytes = QFile::encodeName(folder.path());
    const RemoveFilesByBytes cleanUp(folderBytes);

    TGallerySettings settings;
    settings.SourceFolder = folderBytes.toStdString();
    for (int i = 0; i < PictureNames.size(); ++i) {
        WriteBytesTo(folderBytes + "/" + PictureNames[i],
                     Jpeg(PictureWidth(i), QColor::fromHsv(i * 20 % 360, 200, 200)));
        settings.Pictures.push_back(PictureNames[i].toStdString());
    }
    settings.MakePrevNext = true;
    settings.FirstPageName = "первая страница.html"; // every strip links here
    settings.UnderPhotoText = "<br><font color=Red>" + UnderPhotoWords.toStdString() + "</font>";
    RecordingHost host;
    BuildGallery(settings, host);

    const int count = static_cast<int>(PictureNames.size());
    QStringList pages;
    for (int i = 0; i < count; ++i) {
        pages << QString::fromStdString(PageFileName(settings, i));
        qInfo("%-26s src=\"%s\"", QString::fromUtf8(PictureNames[i]).toUtf8().constData(),
              PictureSource(settings.Pictures[static_cast<std::size_t>(i)]).c_str());
    }
    WriteAll(folder.filePath("harness.html"), Harness(pages));

    QProcess browser;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", profile.path());
    environment.insert("XDG_CONFIG_HOME", profile.path());
    environment.insert("XDG_CACHE_HOME", profile.path());
    browser.setProcessEnvironment(environment);
    browser.start(chromium,
                  {"--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                   "--no-first-run", "--user-data-dir=" + profile.filePath("chromium"),
                   "--dump-dom", QUrl::fromLocalFile(folder.filePath("harness.html")).toString()});
    QVERIFY2(browser.waitForStarted(), qPrintable("cannot start " + chromium));
    if (!browser.waitForFinished(90000)) {
        browser.kill();
        browser.waitForFinished();
        QFAIL("Chromium did not finish within 90 s");
    }
    const QByteArray dom = browser.readAllStandardOutput();
    const int from = dom.indexOf("<pre id=\"report\">");
    const int to = dom.indexOf("</pre>", from);
    QVERIFY2(from >= 0 && to > from && dom.mid(from, to - from).contains("END"),
             qPrintable("Chromium gave no report (exit code " +
                        QString::number(browser.exitCode()) + "); its errors:\n" +
                        QString::fromUtf8(browser.readAllStandardError().right(2000))));
    const QList<QByteArray> report = dom.mid(from + 17, to - from - 17).split('\n');

    QStringList problems;
    QList<int> imagesPerPage(count, 0);
    QList<int> undersPerPage(count, 0);
    QList<int> linksPerPage(count, 0);
    QList<bool> pageSeen(count, false);
    for (const QByteArray& line : report) {
        QList<QByteArray> words = line.split(' ');
        for (QByteArray& word : words)
            word = QByteArray::fromPercentEncoding(word);
        if (words.size() < 2)
            continue;
        const int page = words[1].toInt();
        if (page < 0 || page >= count) {
            problems << "report line for an unknown page: " + QString::fromUtf8(line);
            continue;
        }
        const QString where = pages[page] + " (" + QString::fromUtf8(PictureNames[page]) + "): ";
        const QByteArray kind = words[0];
        if (kind == "ERROR") {
            problems << where + "cannot be read: " + QString::fromUtf8(words.value(2));
        } else if (kind == "PAGE") {
            pageSeen[page] = true;
            if (words.value(2) != "windows-1251")
                problems << where + "read as " + QString::fromUtf8(words.value(2));
        } else if (kind == "IMG") {
            ++imagesPerPage[page];
            const QByteArray expected = folderBytes + "/" + PictureNames[page];
            if (PathOfFileUrl(words.value(3)) != expected)
                problems << where + "picture points at " + QString::fromUtf8(words.value(3));
            if (words.value(2).toInt() != PictureWidth(page))
                problems << where + "picture is " + QString::fromUtf8(words.value(2)) +
                                " pixels wide, not " + QString::number(PictureWidth(page));
        } else if (kind == "LINK") {
            ++linksPerPage[page];
            if (!FileExists(PathOfFileUrl(words.value(2))))
                problems << where + "link to a missing file: " + QString::fromUtf8(words.value(2));
            const QString text = QString::fromUtf8(words.value(3));
            bool isNumber = false;
            text.toInt(&isNumber);
            if (!isNumber && !text.isEmpty() && text != "<-предыдущая" && text != "следующая->")
                problems << where + "link text reads \"" + text + "\"";
        } else if (kind == "UNDER") {
            ++undersPerPage[page];
            if (words.value(2) != UnderPhotoWords)
                problems << where + "text under the photo reads \"" +
                                QString::fromUtf8(words.value(2)) + "\"";
        }
    }
    for (int i = 0; i < count; ++i) {
        const QString where = pages[i] + " (" + QString::fromUtf8(PictureNames[i]) + "): ";
        if (!pageSeen[i])
            problems << where + "not reported";
        if (imagesPerPage[i] != 1)
            problems << where + QString::number(imagesPerPage[i]) + " pictures instead of 1";
        // The strip links every other page; the neighbour line and the picture add more.
        if (linksPerPage[i] < count - 1)
            problems << where + "only " + QString::number(linksPerPage[i]) + " links";
        if (undersPerPage[i] != 1)
            problems << where + "text under the photo found " + QString::number(undersPerPage[i]) +
                            " times";
    }
    // Qt Test cuts long failure messages short, so each problem gets a line of its own.
    for (const QString& problem : std::as_const(problems))
        qWarning().noquote() << problem;
    QVERIFY2(problems.isEmpty(), qPrintable(QString::number(problems.size()) +
                                            " problems in the browser, listed above"));
}

QTEST_GUILESS_MAIN(BrowserTest)
#include "tst_browser.moc"
