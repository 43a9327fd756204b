// Galleries opened in headless Chromium and Firefox, at a desktop's and a phone's size: every
// picture must load and fit the window, every link must land on its file, and the texts must
// read as typed. One process per browser, driven over its remote protocol.
#include "../gallery/GalleryFixture.h"
#include "../gallery/JpegFixture.h"
#include "RemoteBrowser.h"

#include "gallery/base/GallerySettings.h"
#include "gallery/pages/PageNames.h"
#include "gallery/run/GalleryRun.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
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
// found as lines of percent-encoded words into #report.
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

// A camera-sized photo: a gradient with a circle and a frame, so a squashed or cut-off picture
// shows at a glance in the screenshots.
QByteArray Photo(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(230, 170, 60));
    painter.fillRect(image.rect(), gradient);
    const int side = qMin(width, height);
    painter.setPen(QPen(Qt::white, side / 40));
    painter.drawRect(image.rect().adjusted(side / 80, side / 80, -side / 80, -side / 80));
    painter.drawEllipse(QPoint(width / 2, height / 2), side * 2 / 5, side * 2 / 5);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 60))
        qFatal("Qt cannot write JPEG here");
    return bytes;
}

const QList<QSize> PhotoSizes = {
    {640, 480}, {4000, 3000}, {6000, 4000}, {1000, 4000}, {8000, 1500}};

QByteArray PhotoName(QSize size) {
    return QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()) + ".jpg";
}

// A camera's 24 MP photo of a phone held upright: stored on its side, its left half red and its
// right half blue, with a sensor's grain so that the file weighs what a camera's does, and
// orientation 6 (a quarter turn clockwise) with coordinates in its Exif. Upright, red is on top.
QByteArray SidewaysPhoto() {
    QImage image(6000, 4000, QImage::Format_RGB888);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        uchar* pixel = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, pixel += 3) {
            const bool left = x < image.width() / 2;
            const int colour[3] = {left ? 200 : 30, 30, left ? 30 : 200};
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                pixel[c] = uchar(qBound(0, colour[c] + int(seed >> 28) - 8, 255));
            }
        }
    }
    JpegOptions options;
    options.exif = ExifBlock(6, true);
    return EncodeJpeg(image, options);
}

// A page with a web copy: the picture as shown, where it came from, and every file the page
// loaded (the page, its picture, a style sheet).
const char* const ShownCopyScript = R"((async () => {
  const img = document.images[0];
  await img.decode();
  const r = img.getBoundingClientRect();
  const urls = [location.href, img.currentSrc,
    ...performance.getEntriesByType('resource').map(e => e.name),
    ...Array.from(document.querySelectorAll('link[rel=stylesheet]')).map(l => l.href)];
  return JSON.stringify({naturalWidth: img.naturalWidth, naturalHeight: img.naturalHeight,
    src: img.currentSrc, left: r.left, top: r.top, width: r.width, height: r.height,
    innerWidth: innerWidth, urls: urls});
})())";

// A phone's photo stored on its side as SidewaysPhoto, small: upright, red is on top.
QByteArray SmallSidewaysPhoto() {
    QImage image(600, 400, QImage::Format_RGB888);
    image.fill(QColor(30, 30, 200));
    QPainter(&image).fillRect(0, 0, 300, 400, QColor(200, 30, 30));
    JpegOptions options;
    options.exif = ExifBlock(6, false);
    return EncodeJpeg(image, options);
}

const int OverviewPages = 40;

// The overview as a visitor meets it: its heading, its columns, what loads lazily, each cell's
// link and name; then, scrolled through, every picture loaded; the second cell's place.
const char* const OverviewScript = R"((async () => {
  const cells = Array.from(document.querySelectorAll('a'));
  const first = cells.map(a => a.getBoundingClientRect());
  const tops = first.map(r => Math.round(r.top));
  const columns = tops.filter(t => t === tops[0]).length;
  const screen = innerHeight;
  const eagerBelow = cells.filter((a, i) => first[i].top > 2 * screen && a.querySelector('img').loading !== 'lazy').length;
  const lazyInView = cells.filter((a, i) => first[i].top < screen && a.querySelector('img').loading === 'lazy').length;
  const unsized = cells.filter(a => !a.querySelector('img').getAttribute('width') || !a.querySelector('img').getAttribute('height')).length;
  for (let y = 0; y < document.body.scrollHeight; y += screen / 2) { scrollTo(0, y); await new Promise(r => setTimeout(r, 30)); }
  await Promise.all(Array.from(document.images).map(i => i.decode().catch(() => {})));
  scrollTo(0, 0);
  const second = cells[1] ? cells[1].getBoundingClientRect() : {};
  return JSON.stringify({
    heading: (document.querySelector('h1') || {}).textContent, title: document.title,
    characterSet: document.characterSet, columns, eagerBelow, lazyInView, unsized,
    cells: cells.map(a => [a.href, a.querySelector('img').alt, a.querySelector('img').naturalWidth > 0,
                           a.querySelector('img').complete, a.querySelector('img').getAttribute('src'),
                           a.querySelector('img').naturalWidth, a.querySelector('img').naturalHeight]),
    second: [second.left, second.top, second.width, second.height], innerWidth,
    scrollWidth: document.documentElement.scrollWidth, clientWidth: (document.scrollingElement || document.documentElement).clientWidth,
  });
})())";

// A photo's description with a line break, markup and the characters that markup uses.
const QString CaptionText = "Закат над морем\n<b>не жирный</b> & \"кавычки\"";

// A described photo's page: its language and title, the caption under the picture and what it
// is made of, the picture's alt text and its link's title.
const char* const CaptionScript = R"((async () => {
  const img = document.images[0];
  await img.decode();
  const caption = document.querySelector('span.description');
  const picture = img.getBoundingClientRect();
  const text = caption ? caption.getBoundingClientRect() : null;
  return JSON.stringify({lang: document.documentElement.lang, title: document.title,
    caption: caption ? caption.textContent : null,
    lines: caption ? caption.querySelectorAll('br').length + 1 : 0,
    markup: caption ? Array.from(caption.children).some(e => e.tagName != 'BR') : false,
    below: text !== null && text.top >= picture.bottom - 1,
    alt: img.alt, linkTitle: img.closest('a') ? img.closest('a').title : null});
})())";

// First pages whose names a URL parser would read as something else unless encoded.
const QList<QByteArray> FirstPageNames = {"альбом #1.html", "a?b.html", "%41.html", " lead.html",
                                          "c:x.html"};
const QByteArray UserStyleSheetName = "my#1.css";

struct View {
    int width;
    int height;
    bool phone; // emulated as a phone where the browser can
};

const QMap<QString, View> Views = {
    {"phone", {390, 844, true}}, {"desktop", {1280, 800, false}}, {"narrow", {390, 844, false}}};

const QList<int> FitCounts = {1, 45, 200};

QByteArray FitGallery(int count, bool top) {
    return "fit" + QByteArray::number(count) + (top ? "top" : "bottom");
}

// The browsers and views every look at pages is taken in.
const QList<QPair<QString, QString>> BrowserWindows = {
    {"chromium", "phone"}, {"chromium", "desktop"}, {"firefox", "desktop"}, {"firefox", "narrow"}};

// What a page looks like: its first picture, the page's width and scale, the strip's entries.
const char* const MeasureScript = R"((() => {
  const img = document.images[0];
  const r = img.getBoundingClientRect();
  const s = getComputedStyle(img);
  const px = v => parseFloat(v) || 0;
  const strip = Array.from(document.querySelectorAll('a, font')).filter(e => /^\d+$/.test(e.textContent));
  const root = document.documentElement;
  return JSON.stringify({
    complete: img.complete, naturalWidth: img.naturalWidth, naturalHeight: img.naturalHeight,
    left: r.left, right: r.right, width: r.width, height: r.height,
    contentWidth: r.width - px(s.borderLeftWidth) - px(s.borderRightWidth) - px(s.paddingLeft) - px(s.paddingRight),
    contentHeight: r.height - px(s.borderTopWidth) - px(s.borderBottomWidth) - px(s.paddingTop) - px(s.paddingBottom),
    border: s.borderTopWidth + ' ' + s.borderTopStyle + ' ' + s.borderTopColor,
    clientWidth: root.clientWidth, scrollWidth: root.scrollWidth, innerHeight: innerHeight,
    scale: window.visualViewport ? visualViewport.scale : 1,
    stripEntries: strip.length,
    stripFont: Math.min(...strip.map(e => px(getComputedStyle(e).fontSize))),
    stripRight: Math.max(...strip.map(e => e.getBoundingClientRect().right)),
  });
})())";

// Lays the page out at every body width from 200 px to the window's, in steps of 3 px, and
// lists the widths at which a strip number is split over two lines, with the number; also
// whether the strip ever ran out of the body.
const char* const SplitNumbersScript = R"((() => {
  const strip = Array.from(document.querySelectorAll('a, font')).filter(e => /^\d+$/.test(e.textContent));
  const splits = [];
  let overflows = 0, rows = 0;
  for (let w = 200; w <= document.documentElement.clientWidth; w += 3) {
    document.body.style.width = w + 'px';
    const tops = new Set();
    for (const e of strip) {
      const boxes = e.getClientRects();
      if (boxes.length !== 1) splits.push(w + ':' + e.textContent);
      if (boxes.length) tops.add(Math.round(boxes[0].top));
      if (e.getBoundingClientRect().right > document.body.getBoundingClientRect().right + 0.5) ++overflows;
    }
    rows = Math.max(rows, tops.size);
  }
  document.body.style.width = '';
  return JSON.stringify({entries: strip.length, splits: splits.slice(0, 20), splitCount: splits.length,
                         overflows, rows});
})())";

// The first screen of a page as a visitor gets it, then the strip as a visitor reaches it: the
// photo and the strip's first row inside the window and not covered; the strip's entries as
// targets (size, the least room between two); every entry brought into view and hit; the last
// link focused from the keyboard and seen.
const char* const FirstScreenScript = R"((async () => {
  const img = document.images[0];
  await img.decode().catch(() => {});
  // Pages have no doctype: in quirks mode the body, not the root, gives the window's size.
  const root = document.documentElement, scroller = document.scrollingElement || root;
  const W = scroller.clientWidth, H = scroller.clientHeight;
  const strip = Array.from(document.querySelectorAll('a, font')).filter(e => /^\d+$/.test(e.textContent));
  const box = e => { const r = e.getBoundingClientRect(); return {l: r.left, t: r.top, r: r.right, b: r.bottom}; };
  const inView = r => r.l >= -0.5 && r.t >= -0.5 && r.r <= W + 0.5 && r.b <= H + 0.5;
  const hit = e => { const r = box(e); const at = document.elementFromPoint((r.l + r.r) / 2, (r.t + r.b) / 2);
                     return inView(r) && !!at && (at === e || e.contains(at)); };
  scrollTo(0, 0);
  const p = box(img);
  const spots = [[p.l + 2, p.t + 2], [p.r - 2, p.t + 2], [p.l + 2, p.b - 2], [p.r - 2, p.b - 2],
                 [(p.l + p.r) / 2, (p.t + p.b) / 2]];
  const photoCovered = spots.filter(([x, y]) => document.elementFromPoint(x, y) !== img).length;
  const firstTop = strip.length ? box(strip[0]).t : 0;
  const firstRow = strip.filter(e => Math.abs(box(e).t - firstTop) < 2);
  const rowHidden = firstRow.filter(e => !hit(e)).map(e => e.textContent);
  const boxes = strip.map(box);
  const small = strip.filter((e, i) => boxes[i].r - boxes[i].l < 24 - 0.01 || boxes[i].b - boxes[i].t < 24 - 0.01)
                     .map(e => e.textContent);
  let closest = 1e9;
  for (let i = 0; i < boxes.length; ++i)
    for (let j = i + 1; j < boxes.length; ++j) {
      const a = boxes[i], b = boxes[j];
      closest = Math.min(closest, Math.max(b.l - a.r, a.l - b.r, b.t - a.b, a.t - b.b));
    }
  const unreachable = [];
  for (const e of strip) { e.scrollIntoView({block: 'start'}); if (!hit(e)) unreachable.push(e.textContent); }
  scrollTo(0, 0);
  const links = strip.filter(e => e.tagName === 'A');
  const last = links[links.length - 1];
  let focusedSeen = true;
  // A headless Firefox never gives its page the focus, so ":focus" never matches there.
  if (last && document.hasFocus()) { last.focus(); focusedSeen = document.activeElement === last && hit(last); last.blur(); }
  else if (last) focusedSeen = 'not focused';
  scrollTo(0, 0);
  return JSON.stringify({
    complete: img.complete && img.naturalWidth > 0, photo: [p.l, p.t, p.r, p.b], W, H,
    photoInView: inView(p), photoCovered, entries: strip.length, firstRow: firstRow.length, rowHidden,
    small: small.slice(0, 10), smallCount: small.length,
    smallest: Math.min(...boxes.map(b => Math.min(b.r - b.l, b.b - b.t))), closest,
    unreachable: unreachable.slice(0, 10), unreachableCount: unreachable.length, focusedSeen,
    scale: window.visualViewport ? visualViewport.scale : 1, scrollWidth: root.scrollWidth,
  });
})())";

// Waits until the harness has written its report, then gives it back.
const char* const HarnessReportScript = R"(new Promise(done => {
  const look = () => {
    const text = document.getElementById('report').textContent;
    if (text) done(text); else setTimeout(look, 20);
  };
  look();
}))";

QString UrlOf(const QByteArray& path) {
    return QUrl::fromLocalFile(QFile::decodeName(path)).toString(QUrl::FullyEncoded);
}

// The problems the harness found on the awkwardly named gallery.
QStringList HarnessProblems(const QByteArray& reportText, const QStringList& pages,
                            const QByteArray& folderBytes) {
    const int count = static_cast<int>(PictureNames.size());
    QStringList problems;
    QList<int> imagesPerPage(count, 0);
    QList<int> undersPerPage(count, 0);
    QList<int> linksPerPage(count, 0);
    QList<bool> pageSeen(count, false);
    for (const QByteArray& line : reportText.split('\n')) {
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
            if (words.value(2).toLower() != "windows-1251")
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
    return problems;
}

// Qt Test cuts long failure messages short, so each problem gets a line of its own.
void ReportProblems(const QStringList& problems) {
    for (const QString& problem : problems)
        qWarning().noquote() << problem;
}

} // namespace

// Rows for a browser that is missing skip on a bare machine and fail in CI.
#define REQUIRE_BROWSER(name, browser)                                                             \
    RemoteBrowser* browser = browsers_.value(name).get();                                          \
    if (!browser) {                                                                                \
        const QString why = missing_.value(name);                                                  \
        if (qEnvironmentVariable("CI") == "true")                                                  \
            QFAIL(qPrintable(why + " (tools/install-deps.sh installs it)"));                       \
        QSKIP(qPrintable(why + "; run tools/install-deps.sh to check pages in this browser"));     \
    }

class BrowserTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void awkwardNames_data();
    void awkwardNames();
    void picturesFitTheWindow_data();
    void picturesFitTheWindow();
    void linksToTheFirstPage_data();
    void linksToTheFirstPage();
    void stripNumbersStayWhole_data();
    void stripNumbersStayWhole();
    void webCopiesShownUpright_data();
    void webCopiesShownUpright();
    void captionsShown_data();
    void captionsShown();
    void photoAndFirstRowInView_data();
    void photoAndFirstRowInView();
    void overviewGrid_data();
    void overviewGrid();
    void keysAndSwipes_data();
    void keysAndSwipes();

private:
    QByteArray Folder(const QByteArray& name) const { return rootBytes_ + "/" + name; }
    QByteArray MakeGallery(const QByteArray& name, TGallerySettings settings,
                           const QList<QPair<QByteArray, QByteArray>>& pictures);
    void StartBrowser(const QString& name);
    void ConnectBrowser(const QString& name);
    void SetView(const QString& browser, const QString& view);
    // Opens url in the browser at view and returns what script measures there; shown gets the
    // screen, also written to screenshot in the working folder when it is named. Throws what
    // the browser throws.
    QJsonObject OpenAndLook(RemoteBrowser* driven, const QString& browser, const QString& view,
                            const QByteArray& url, const char* script, const QString& screenshot,
                            QImage& shown);

    QTemporaryDir root_;
    QByteArray rootBytes_;
    QString workingFolder_;
    std::unique_ptr<RemoveFilesByBytes> awkwardCleanUp_;
    QStringList awkwardPages_;
    QMap<QString, std::shared_ptr<RemoteBrowser>> browsers_;
    QMap<QString, QString> missing_;
    QMap<QString, QString> currentView_;
};

QByteArray BrowserTest::MakeGallery(const QByteArray& name, TGallerySettings settings,
                                    const QList<QPair<QByteArray, QByteArray>>& pictures) {
    const QByteArray folder = Folder(name);
    if (!QDir().mkpath(QFile::decodeName(folder)))
        qFatal("cannot make %s", folder.constData());
    settings.SourceFolder = folder.toStdString();
    for (const auto& [file, bytes] : pictures) {
        WriteBytesTo(folder + "/" + file, bytes);
        settings.Pictures.push_back(file.toStdString());
    }
    KeepWorkingFolder keep;
    RecordingHost host;
    BuildGallery(settings, host);
    return folder;
}

void BrowserTest::StartBrowser(const QString& name) {
    const QString program =
        QStandardPaths::findExecutable(name == "firefox" ? "firefox-esr" : name);
    if (program.isEmpty()) {
        missing_[name] = name + " is not installed";
        return;
    }
    const QString profile = root_.filePath("profile-" + name);
    try {
        if (name == "chromium")
            browsers_[name] = std::make_shared<Chromium>(
                program, profile, QStringList{"--allow-file-access-from-files"});
        else // the harness reads its frames' documents, which Firefox allows between files only so
            browsers_[name] = std::make_shared<Firefox>(
                program, profile, "user_pref(\"security.fileuri.strict_origin_policy\", false);\n");
    } catch (const std::exception& failure) {
        missing_[name] = "cannot start " + name + ": " + QString::fromUtf8(failure.what());
    }
}

void BrowserTest::ConnectBrowser(const QString& name) {
    if (!browsers_.contains(name))
        return;
    try {
        browsers_[name]->Connect();
    } catch (const std::exception& failure) {
        missing_[name] = "cannot drive " + name + ": " + QString::fromUtf8(failure.what());
        browsers_.remove(name);
    }
}

void BrowserTest::initTestCase() {
    QVERIFY(root_.isValid());
    rootBytes_ = QFile::encodeName(root_.path());
    workingFolder_ = QDir::currentPath();
    QElapsedTimer clock;
    clock.start();
    StartBrowser("chromium");
    StartBrowser("firefox");

    // Awkwardly named pictures, each a little wider than the one before.
    {
        TGallerySettings settings;
        settings.MakePrevNext = true;
        settings.FirstPageName = "первая страница.html"; // every strip links here
        settings.UnderPhotoText =
            "<br><font color=Red>" + UnderPhotoWords.toStdString() + "</font>";
        QList<QPair<QByteArray, QByteArray>> pictures;
        for (int i = 0; i < PictureNames.size(); ++i)
            pictures.append(
                {PictureNames[i], Jpeg(PictureWidth(i), QColor::fromHsv(i * 20 % 360, 200, 200))});
        const QByteArray folder = MakeGallery("awkward", settings, pictures);
        awkwardCleanUp_ = std::make_unique<RemoveFilesByBytes>(folder);
        for (int i = 0; i < PictureNames.size(); ++i) {
            awkwardPages_ << QString::fromStdString(PageFileName(settings, i));
            qInfo("%-26s src=\"%s\"", QString::fromUtf8(PictureNames[i]).toUtf8().constData(),
                  PictureSource(PictureNames[i].toStdString()).c_str());
        }
        WriteAll(QFile::decodeName(folder + "/harness.html"), Harness(awkwardPages_));
    }

    // Camera photos with the default settings, and two of them with the user's style sheet.
    QList<QPair<QByteArray, QByteArray>> cameraPictures;
    for (const QSize size : PhotoSizes)
        cameraPictures.append({PhotoName(size), Photo(size.width(), size.height())});
    MakeGallery("photos", TGallerySettings{}, cameraPictures);
    {
        QDir().mkpath(root_.filePath("elsewhere"));
        const QString sheet = root_.filePath("elsewhere/" + QString::fromUtf8(UserStyleSheetName));
        WriteAll(sheet, "img{border:7px solid lime}\n");
        TGallerySettings settings;
        settings.StyleSheetPath = QFile::encodeName(sheet).toStdString();
        MakeGallery("styled", settings,
                    {cameraPictures[0], cameraPictures[2]}); // 640x480, 6000x4000
    }

    // A long strip with nothing between its entries: the row must wrap on a phone all the same.
    {
        TGallerySettings settings;
        settings.LinksPerRow = 60;
        settings.Separator.clear();
        QList<QPair<QByteArray, QByteArray>> pictures;
        const QByteArray small = Jpeg(40, Qt::darkGreen);
        for (int i = 0; i < 60; ++i)
            pictures.append({"p" + QByteArray::number(i) + ".jpg", small});
        MakeGallery("strip", settings, pictures);
    }

    // 120 pages, 99 links a row, with the separator and without one: on a phone a row wraps.
    for (const bool separated : {true, false}) {
        TGallerySettings settings;
        settings.LinksPerRow = 99;
        if (!separated)
            settings.Separator.clear();
        QList<QPair<QByteArray, QByteArray>> pictures;
        const QByteArray small = Jpeg(40, Qt::darkRed);
        for (int i = 0; i < 120; ++i)
            pictures.append({"p" + QByteArray::number(i) + ".jpg", small});
        MakeGallery(separated ? "rows99" : "rows99bare", settings, pictures);
    }

    // Two-picture galleries whose first pages are named awkwardly, with the neighbour line.
    for (int i = 0; i < FirstPageNames.size(); ++i) {
        TGallerySettings settings;
        settings.MakePrevNext = true;
        settings.FirstPageName = FirstPageNames[i].toStdString();
        const QByteArray small = Jpeg(40, Qt::darkBlue);
        MakeGallery("first" + QByteArray::number(i), settings,
                    {{"a.jpg", small}, {"b.jpg", small}});
    }
    // With web copies: the sideways 24 MP photo, and a landscape one for the docs' picture.
    {
        TGallerySettings settings;
        settings.MakeWebCopies = true;
        MakeGallery("copies", settings,
                    {{"sideways.jpg", SidewaysPhoto()}, {"photo.jpg", Photo(6000, 4000)}});
    }
    // 1, 45 and 200 pages, the strip above and below: upright photos on even pages, wide ones
    // on odd pages, both larger than any window. The 45 pages also have the neighbour line.
    {
        const QByteArray upright = Photo(1200, 1800);
        const QByteArray wide = Photo(2400, 1600);
        for (const int count : FitCounts)
            for (const bool top : {true, false}) {
                TGallerySettings settings;
                settings.LinksAtTop = top;
                settings.MakePrevNext = count == 45;
                QList<QPair<QByteArray, QByteArray>> pictures;
                for (int i = 0; i < count; ++i)
                    pictures.append(
                        {"p" + QByteArray::number(1000 + i) + ".jpg", i % 2 ? wide : upright});
                MakeGallery(FitGallery(count, top), settings, pictures);
            }
    }
    // With the overview: 40 pages, the second photo stored on its side (orientation 6).
    {
        TGallerySettings settings;
        settings.MakeOverview = true;
        QList<QPair<QByteArray, QByteArray>> pictures;
        const QByteArray wide = Photo(640, 427);
        const QByteArray upright = Photo(427, 640);
        for (int i = 0; i < OverviewPages; ++i)
            pictures.append({"p" + QByteArray::number(100 + i) + ".jpg", i == 1
                                                                             ? SmallSidewaysPhoto()
                                                                         : i % 3 ? wide
                                                                                 : upright});
        MakeGallery("overview", settings, pictures);
    }
    // A photo described in its text file, markup and all, and one without a description.
    {
        QDir().mkpath(QFile::decodeName(Folder("captions")));
        WriteBytesTo(Folder("captions") + "/a.jpg.txt", CaptionText.toUtf8());
        TGallerySettings settings;
        settings.CaptionsFromDescriptions = true;
        MakeGallery("captions", settings,
                    {{"a.jpg", Jpeg(200, Qt::darkCyan)}, {"b.jpg", Jpeg(200, Qt::darkYellow)}});
    }
    qInfo("galleries made in %lld ms", static_cast<long long>(clock.restart()));

    ConnectBrowser("chromium");
    ConnectBrowser("firefox");
    qInfo("browsers ready after %lld ms", static_cast<long long>(clock.elapsed()));
}

void BrowserTest::cleanupTestCase() {
    browsers_.clear();
}

QJsonObject BrowserTest::OpenAndLook(RemoteBrowser* driven, const QString& browser,
                                     const QString& view, const QByteArray& url, const char* script,
                                     const QString& screenshot, QImage& shown) {
    SetView(browser, view);
    driven->Open(UrlOf(url));
    const QJsonObject measured =
        QJsonDocument::fromJson(driven->Evaluate(script).toUtf8()).object();
    const QByteArray png = driven->Screenshot();
    shown = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    if (!screenshot.isEmpty()) {
        const QString path = QDir(workingFolder_).filePath(screenshot);
        WriteAll(path, png);
        qInfo("screenshot: %s", qPrintable(path));
    }
    return measured;
}

void BrowserTest::SetView(const QString& browser, const QString& view) {
    if (currentView_.value(browser) == view)
        return;
    const View size = Views.value(view);
    browsers_.value(browser)->SetWindow(size.width, size.height, size.phone);
    currentView_[browser] = view;
}

void BrowserTest::awkwardNames_data() {
    QTest::addColumn<QString>("browser");
    QTest::newRow("chromium") << "chromium";
    QTest::newRow("firefox") << "firefox";
}

void BrowserTest::awkwardNames() {
    QFETCH(QString, browser);
    REQUIRE_BROWSER(browser, driven);
    QByteArray report;
    try {
        driven->Open(UrlOf(Folder("awkward") + "/harness.html"));
        report = driven->Evaluate(HarnessReportScript).toUtf8();
    } catch (const std::exception& failure) {
        QFAIL(failure.what());
    }
    QVERIFY2(report.contains("END"), report.constData());
    const QStringList problems = HarnessProblems(report, awkwardPages_, Folder("awkward"));
    ReportProblems(problems);
    QVERIFY2(problems.isEmpty(), qPrintable(QString::number(problems.size()) +
                                            " problems in the browser, listed above"));
}

void BrowserTest::picturesFitTheWindow_data() {
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QByteArray>("page"); // under the test's folder
    QTest::addColumn<QSize>("size");      // the picture's own
    QTest::addColumn<bool>("naturalSize");
    QTest::addColumn<bool>("userSheet");     // img{border:7px solid lime}
    QTest::addColumn<QString>("screenshot"); // left in the test's working folder for the docs

    for (const auto& [browser, view] : BrowserWindows) {
        const bool desktop = view == "desktop";
        for (int i = 0; i < PhotoSizes.size(); ++i) {
            const QSize size = PhotoSizes[i];
            const QByteArray page =
                "photos/" + QByteArray(i == 0 ? "foto.html"
                                              : QByteArray("0") + QByteArray::number(i) + ".html");
            const QString screenshot = browser == "chromium" && size == QSize(6000, 4000)
                                           ? "page-" + view + ".png"
                                           : QString();
            QTest::addRow("%s %s %dx%d", qPrintable(browser), qPrintable(view), size.width(),
                          size.height())
                << browser << view << page << size << (desktop && size.width() == 640) << false
                << screenshot;
        }
        QTest::addRow("%s %s user sheet 640x480", qPrintable(browser), qPrintable(view))
            << browser << view << QByteArray("styled/foto.html") << QSize(640, 480) << desktop
            << true << QString();
        QTest::addRow("%s %s user sheet 6000x4000", qPrintable(browser), qPrintable(view))
            << browser << view << QByteArray("styled/01.html") << QSize(6000, 4000) << false << true
            << QString();
        QTest::addRow("%s %s 60 entries in a row, no separator", qPrintable(browser),
                      qPrintable(view))
            << browser << view << QByteArray("strip/foto.html") << QSize(40, 30) << desktop << false
            << QString();
    }
}

void BrowserTest::picturesFitTheWindow() {
    QFETCH(QString, browser);
    QFETCH(QString, view);
    QFETCH(QByteArray, page);
    QFETCH(QSize, size);
    QFETCH(bool, naturalSize);
    QFETCH(bool, userSheet);
    QFETCH(QString, screenshot);
    REQUIRE_BROWSER(browser, driven);

    QJsonObject m;
    QByteArray png;
    try {
        SetView(browser, view);
        driven->Open(UrlOf(rootBytes_ + "/" + page));
        m = QJsonDocument::fromJson(driven->Evaluate(MeasureScript).toUtf8()).object();
        if (!screenshot.isEmpty()) {
            driven->Evaluate("document.images[0].decode().then(() => 'decoded')");
            png = driven->Screenshot();
        }
    } catch (const std::exception& failure) {
        QFAIL(failure.what());
    }
    const QByteArray measured = QJsonDocument(m).toJson(QJsonDocument::Compact);
    qInfo("%s", measured.constData());

    const double height = m["height"].toDouble(); // border box
    const double contentWidth = m["contentWidth"].toDouble();
    const double contentHeight = m["contentHeight"].toDouble();
    const double clientWidth = m["clientWidth"].toDouble();
    const double scale = m["scale"].toDouble();
    QStringList problems;
    if (!m["complete"].toBool() || m["naturalWidth"].toInt() != size.width() ||
        m["naturalHeight"].toInt() != size.height())
        problems << "the picture did not load";
    if (m["scrollWidth"].toDouble() > clientWidth)
        problems << "the page scrolls sideways";
    if (m["left"].toDouble() < 0 || m["right"].toDouble() > clientWidth + 0.5)
        problems << "the picture is not inside the window's width";
    if (height > m["innerHeight"].toDouble() + 0.5)
        problems << "the picture is taller than the window";
    // Rounding to whole pixels may move one side by a pixel.
    if (qAbs(contentHeight - contentWidth * size.height() / size.width()) > 1.5)
        problems << "the picture's aspect changed";
    if (naturalSize && (contentWidth != size.width() || contentHeight != size.height()))
        problems << "the picture is not at its natural size";
    if (m["stripEntries"].toInt() < 1 || m["stripFont"].toDouble() * scale < 12)
        problems << "the strip's numbers are smaller than 12 CSS px";
    if (m["stripRight"].toDouble() > clientWidth + 0.5)
        problems << "the strip runs out of the window";
    if (Views.value(view).phone && qAbs(scale - 1) > 0.01)
        problems << "the phone shows the page at scale " + QString::number(scale);
    if (userSheet && m["border"].toString() != "7px solid rgb(0, 255, 0)")
        problems << "the user's style sheet does not apply";
    if (!userSheet && m["border"].toString().split(' ').value(0) != "0px")
        problems << "the picture has a border";
    if (!screenshot.isEmpty()) {
        const QSize window(Views.value(view).width, Views.value(view).height);
        if (QImage::fromData(png, "PNG").size() != window)
            problems << "the screenshot is not a picture of the window";
        const QString path = QDir(workingFolder_).filePath(screenshot);
        WriteAll(path, png);
        qInfo("screenshot: %s", qPrintable(path));
    }
    ReportProblems(problems);
    QVERIFY2(problems.isEmpty(), measured.constData());
}

void BrowserTest::linksToTheFirstPage_data() {
    QTest::addColumn<QString>("browser");
    QTest::addColumn<int>("gallery");
    for (const QString browser : {"chromium", "firefox"})
        for (int i = 0; i < FirstPageNames.size(); ++i)
            QTest::addRow("%s \"%s\"", qPrintable(browser), FirstPageNames[i].constData())
                << browser << i;
}

// On the second page, the strip's "1" and the previous link must open the first page; on the
// first page, the links to the second page must open it.
void BrowserTest::linksToTheFirstPage() {
    QFETCH(QString, browser);
    QFETCH(int, gallery);
    REQUIRE_BROWSER(browser, driven);
    const QByteArray folder = Folder("first" + QByteArray::number(gallery));
    const QByteArray firstPage = folder + "/" + FirstPageNames[gallery];
    const QByteArray secondPage = folder + "/01.html";
    const char* const LinksScript =
        "JSON.stringify(Array.from(document.links).map(a => [a.textContent, a.href]))";
    const char* const CurrentEntryScript =
        "(document.querySelector('font[color=white]') || {}).textContent || ''";

    QStringList problems;
    try {
        SetView(browser, "desktop");
        for (const auto& [from, to, current] :
             {std::tuple{secondPage, firstPage, "1"}, std::tuple{firstPage, secondPage, "2"}}) {
            driven->Open(UrlOf(from));
            const QJsonArray links =
                QJsonDocument::fromJson(driven->Evaluate(LinksScript).toUtf8()).array();
            QStringList targets;
            for (const QJsonValue& link : links) {
                const QString text = link[0].toString();
                const QString href = link[1].toString();
                if (text == current || text == "<-предыдущая" || text == "следующая->" ||
                    (text.isEmpty() && current == QString("2"))) {
                    if (PathOfFileUrl(href.toUtf8()) != to)
                        problems << QString::fromUtf8(from) + ": link \"" + text + "\" points at " +
                                        href;
                    targets << href;
                }
            }
            // The strip's entry and the neighbour link, and on the first page the picture too.
            if (targets.size() != (current == QString("1") ? 2 : 3))
                problems << QString::fromUtf8(from) + ": " + QString::number(targets.size()) +
                                " links to " + QString::fromUtf8(to);
            targets.removeDuplicates();
            for (const QString& target : targets) {
                driven->Open(target);
                if (driven->Evaluate(CurrentEntryScript) != current)
                    problems << QString::fromUtf8(from) + ": " + target + " opened another page";
            }
        }
    } catch (const std::exception& failure) {
        problems << QString::fromUtf8(failure.what()); // the links found so far come first
    }
    ReportProblems(problems);
    QVERIFY2(problems.isEmpty(), qPrintable(QString::number(problems.size()) + " problems"));
}

// A long row wraps between its entries, never inside a number, at every width from a phone's to
// a desktop's; page 47's own entry (not a link) and the row break's neighbours included.
void BrowserTest::stripNumbersStayWhole_data() {
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QByteArray>("page");
    for (const auto& [browser, view] : BrowserWindows)
        for (const QByteArray gallery : {"rows99", "rows99bare"})
            QTest::addRow("%s %s %s", qPrintable(browser), qPrintable(view), gallery.constData())
                << browser << view << gallery + "/46.html";
}

void BrowserTest::stripNumbersStayWhole() {
    QFETCH(QString, browser);
    QFETCH(QString, view);
    QFETCH(QByteArray, page);
    REQUIRE_BROWSER(browser, driven);

    QJsonObject m;
    try {
        SetView(browser, view);
        driven->Open(UrlOf(rootBytes_ + "/" + page));
        m = QJsonDocument::fromJson(driven->Evaluate(SplitNumbersScript).toUtf8()).object();
    } catch (const std::exception& failure) {
        QFAIL(failure.what());
    }
    const QByteArray measured = QJsonDocument(m).toJson(QJsonDocument::Compact);
    qInfo("%s", measured.constData());
    QCOMPARE(m["entries"].toInt(), 120);
    QVERIFY2(m["splitCount"].toInt() == 0, "a strip number is split over two lines");
    QVERIFY2(m["overflows"].toInt() == 0, "the strip runs out of the page");
    QVERIFY2(m["rows"].toInt() > 2, "the rows never wrapped");
}

// With web copies, a page shows its picture's copy, upright by the photo's orientation, and a
// phone loads the page and its picture in under 1 MB where the original alone weighs more.
void BrowserTest::webCopiesShownUpright_data() {
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QByteArray>("page");    // in the gallery with copies
    QTest::addColumn<QByteArray>("picture"); // the original's name
    QTest::addColumn<QSize>("size");         // the copy's
    QTest::addColumn<bool>("redOnTop");      // the sideways photo: red above, blue below
    QTest::addColumn<QString>("screenshot"); // left in the test's working folder for the docs
    for (const auto& [browser, view] : BrowserWindows) {
        QTest::addRow("%s %s sideways 24 MP", qPrintable(browser), qPrintable(view))
            << browser << view << QByteArray("foto.html") << QByteArray("sideways.jpg")
            << QSize(1365, 2048) << true << QString();
        QTest::addRow("%s %s landscape", qPrintable(browser), qPrintable(view))
            << browser << view << QByteArray("01.html") << QByteArray("photo.jpg")
            << QSize(2048, 1365) << false
            << (browser == "chromium" && view == "phone" ? "page-phone-copy.png" : QString());
    }
}

void BrowserTest::webCopiesShownUpright() {
    QFETCH(QString, browser);
    QFETCH(QString, view);
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, picture);
    QFETCH(QSize, size);
    QFETCH(bool, redOnTop);
    QFETCH(QString, screenshot);
    REQUIRE_BROWSER(browser, driven);

    const QByteArray folder = Folder("copies");
    QJsonObject m;
    QImage shown;
    try {
        m = OpenAndLook(driven, browser, view, folder + "/" + page, ShownCopyScript, screenshot,
                        shown);
    } catch (const std::exception& failure) {
        QFAIL(failure.what());
    }
    const QByteArray measured = QJsonDocument(m).toJson(QJsonDocument::Compact);
    qInfo("%s", measured.constData());

    QStringList problems;
    const QByteArray copy = folder + "/web/" + picture;
    if (PathOfFileUrl(m["src"].toString().toUtf8()) != copy)
        problems << "the page shows " + m["src"].toString() + ", not the copy";
    if (m["naturalWidth"].toInt() != size.width() || m["naturalHeight"].toInt() != size.height())
        problems << "the picture is " + QString::number(m["naturalWidth"].toInt()) + "x" +
                        QString::number(m["naturalHeight"].toInt());

    // What the page cost: every file it loaded, each counted once.
    QSet<QByteArray> files;
    for (const QJsonValue url : m["urls"].toArray())
        if (const QByteArray path = PathOfFileUrl(url.toString().toUtf8()); !path.isEmpty())
            files.insert(path);
    qint64 loaded = 0;
    for (const QByteArray& file : files)
        loaded += QFileInfo(QFile::decodeName(file)).size();
    qInfo("loaded %lld bytes in %lld files; the original is %lld bytes",
          static_cast<long long>(loaded), static_cast<long long>(files.size()),
          static_cast<long long>(QFileInfo(QFile::decodeName(folder + "/" + picture)).size()));
    if (files.contains(folder + "/" + picture))
        problems << "the original was loaded";
    if (loaded >= 1000 * 1000)
        problems << "the page loaded " + QString::number(loaded) + " bytes";
    if (redOnTop && QFileInfo(QFile::decodeName(folder + "/" + picture)).size() < 1000 * 1000)
        problems << "the original is too light to tell";

    // The picture's pixels where the browser shows them, a quarter from its top and its bottom.
    if (redOnTop) {
        const double ratio = shown.width() / qMax(1.0, m["innerWidth"].toDouble());
        const double x = (m["left"].toDouble() + m["width"].toDouble() / 2) * ratio;
        const double top = m["top"].toDouble(), height = m["height"].toDouble();
        const QColor upper = shown.pixelColor(int(x), int((top + height / 4) * ratio));
        const QColor lower = shown.pixelColor(int(x), int((top + height * 3 / 4) * ratio));
        const auto describe = [](const QColor& c) {
            return QString("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
        };
        qInfo("upper %s, lower %s", qPrintable(describe(upper)), qPrintable(describe(lower)));
        if (!(upper.red() > 150 && upper.blue() < 80))
            problems << "the upper half is " + describe(upper) + ", not red";
        if (!(lower.blue() > 150 && lower.red() < 80))
            problems << "the lower half is " + describe(lower) + ", not blue";
    }
    ReportProblems(problems);
    QVERIFY2(problems.isEmpty(), measured.constData());
}

// The whole photo and the strip's first row are on the first screen, whatever the number of pages
// and wherever the strip stands; on a phone the strip's entries are targets of at least 24x24
// CSS px with room between them; every entry can still be scrolled to and hit, and the last
// link focused from the keyboard is seen.
void BrowserTest::photoAndFirstRowInView_data() {
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("screenshot"); // left in the test's working folder for the docs
    for (const auto& [browser, view] : BrowserWindows)
        for (const int count : FitCounts)
            for (const bool top : {true, false}) {
                TGallerySettings settings;
                QList<int> pages = {0};
                if (count > 1)
                    pages << count - 1;
                for (const int index : pages) {
                    const QByteArray page =
                        FitGallery(count, top) + "/" + PageFileName(settings, index).c_str();
                    const bool shot = browser == "chromium" && view == "desktop" && count == 200 &&
                                      top && index == 0;
                    QTest::addRow("%s %s %d pages, strip %s, page %d", qPrintable(browser),
                                  qPrintable(view), count, top ? "above" : "below", index + 1)
                        << browser << view << page
                        << (shot ? QString("page-200-desktop.png") : QString());
                }
            }
}

void BrowserTest::photoAndFirstRowInView() {
    QFETCH(QString, browser);
    QFETCH(QString, view);
    QFETCH(QByteArray, page);
    QFETCH(QString, screenshot);
    REQUIRE_BROWSER(browser, driven);

    QJsonObject m;
    try {
        SetView(browser, view);
        driven->Open(UrlOf(rootBytes_ + "/" + page));
        m = QJsonDocument::fromJson(driven->Evaluate(FirstScreenScript).toUtf8()).object();
        if (!screenshot.isEmpty()) {
            const QString path = QDir(workingFolder_).filePath(screenshot);
            WriteAll(path, driven->Screenshot());
            qInfo("screenshot: %s", qPrintable(path));
        }
    } catch (const std::exception& failure) {
        QFAIL(failure.what());
    }
    const QByteArray measured = QJsonDocument(m).toJson(QJsonDocument::Compact);
    qInfo("%s", measured.constData());

    const bool narrow = Views.value(view).width < 600;
    QStringList problems;
    if (!m["complete"].toBool())
        problems << "the photo did not load";
    if (!m["photoInView"].toBool())
        problems << "the photo is not wholly inside the window";
    if (m["photoCovered"].toInt() != 0)
        problems << "something covers the photo";
    if (m["firstRow"].toInt() < 1 || !m["rowHidden"].toArray().isEmpty())
        problems << "the strip's first row is not all on the first screen";
    if (m["scrollWidth"].toDouble() > m["W"].toDouble())
        problems << "the page scrolls sideways";
    if (m["unreachableCount"].toInt() != 0)
        problems << "strip entries that cannot be scrolled to and hit";
    // Chromium's headless page has the focus, Firefox's never: there only the rest is seen.
    if (m["focusedSeen"] != QJsonValue(true) &&
        (browser == "chromium" || m["focusedSeen"] != QJsonValue("not focused")))
        problems << "the last link, focused, is not seen";
    if (narrow && m["smallCount"].toInt() != 0)
        problems << "strip entries smaller than 24x24 CSS px";
    if (narrow && m["entries"].toInt() > 1 && m["closest"].toDouble() < 2)
        problems << "strip entries less than 2 CSS px apart";
    if (Views.value(view).phone && qAbs(m["scale"].toDouble() - 1) > 0.01)
        problems << "the phone shows the page at scale " + QString::number(m["scale"].toDouble());
    ReportProblems(problems);
    QVERIFY2(problems.isEmpty(), measured.constData());
}

// The overview: the folder's name, at least three columns on a phone and more on a desktop, the
// first screen loaded at once and the rest lazily, every cell sized before its picture comes,
// loaded, upright, named by its file and linking to its own page; every cell shows its photo's
// thumbnail, a square of at most 360 pixels, not the photo.
void BrowserTest::overviewGrid_data() {
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("columns"); // at least
    QTest::addColumn<QString>("screenshot");
    for (const auto& [browser, view] : BrowserWindows)
        QTest::addRow("%s %s", qPrintable(browser), qPrintable(view))
            << browser << view << (view == "desktop" ? 5 : 3)
            << (browser == "chromium" ? "overview-" + view + ".png" : QString());
}

void BrowserTest::overviewGrid() {
    QFETCH(QString, browser);
    QFETCH(QString, view);
    QFETCH(int, columns);
    QFETCH(QString, screenshot);
    REQUIRE_BROWSER(browser, driven);

    const QByteArray folder = Folder("overview");
    QJsonObject m;
    QImage shown;
    try {
        m = OpenAndLook(driven, browser, view, folder + "/index.html", OverviewScript, screenshot,
                        shown);
    } catch (const std::exception& failure) {
        QFAIL(failure.what());
    }
    const QByteArray measured = QJsonDocument(m).toJson(QJsonDocument::Compact);
    qInfo("%s", measured.left(600).constData());

    QStringList problems;
    if (m["heading"].toString() != "overview" || m["title"].toString() != "overview")
        problems << "the heading is not the folder's name";
    if (m["characterSet"].toString().toLower() != "windows-1251")
        problems << "read as " + m["characterSet"].toString();
    if (m["columns"].toInt() < columns)
        problems << QString::number(m["columns"].toInt()) + " columns";
    if (m["lazyInView"].toInt() != 0)
        problems << "pictures on the first screen wait to be scrolled to";
    if (m["eagerBelow"].toInt() != 0)
        problems << "pictures far below the first screen load at once";
    if (m["unsized"].toInt() != 0)
        problems << "pictures without width and height";
    if (m["scrollWidth"].toDouble() > m["clientWidth"].toDouble())
        problems << "the overview scrolls sideways";
    const QJsonArray cells = m["cells"].toArray();
    if (cells.size() != OverviewPages)
        problems << QString::number(cells.size()) + " cells";
    TGallerySettings settings;
    for (int i = 0; i < cells.size(); ++i) {
        const QJsonArray cell = cells[i].toArray();
        const QByteArray page = folder + "/" + PageFileName(settings, i).c_str();
        if (PathOfFileUrl(cell[0].toString().toUtf8()) != page)
            problems << "cell " + QString::number(i) + " links to " + cell[0].toString();
        if (cell[1].toString() != "p" + QString::number(100 + i) + ".jpg")
            problems << "cell " + QString::number(i) + " is named " + cell[1].toString();
        if (!cell[2].toBool() || !cell[3].toBool())
            problems << "cell " + QString::number(i) + " did not load";
        const QString thumbnail = "web/p" + QString::number(100 + i) + ".jpg.thumb.jpg";
        const int width = cell[5].toInt(), height = cell[6].toInt();
        if (cell[4].toString() != thumbnail || width != height || width > 360)
            problems << QString("cell %1 shows %2, %3 x %4")
                            .arg(i)
                            .arg(cell[4].toString())
                            .arg(width)
                            .arg(height);
    }
    // The sideways photo's cell, a quarter from its top and its bottom.
    const QJsonArray second = m["second"].toArray();
    const double ratio = shown.width() / qMax(1.0, m["innerWidth"].toDouble());
    const double x = (second[0].toDouble() + second[2].toDouble() / 2) * ratio;
    const QColor upper =
        shown.pixelColor(int(x), int((second[1].toDouble() + second[3].toDouble() / 4) * ratio));
    const QColor lower = shown.pixelColor(
        int(x), int((second[1].toDouble() + second[3].toDouble() * 3 / 4) * ratio));
    if (!(upper.red() > 150 && upper.blue() < 80 && lower.blue() > 150 && lower.red() < 80))
        problems << QString("the sideways photo is not upright: rgb(%1, %2, %3) above, "
                            "rgb(%4, %5, %6) below")
                        .arg(upper.red())
                        .arg(upper.green())
                        .arg(upper.blue())
                        .arg(lower.red())
                        .arg(lower.green())
                        .arg(lower.blue());
    ReportProblems(problems);
    QVERIFY2(problems.isEmpty(), measured.left(2000).constData());
}

// The keys and swipes of a page with the overview, as Chromium's own input events: next,
// previous, at the first and the last page, Escape to the overview. Keys on the desktop, swipes
// on the phone.
void BrowserTest::keysAndSwipes_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("from"); // page index
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("to"); // the page then shown
    const int last = OverviewPages - 1;
    const QString lastPage = QString::number(last) + ".html";
    const QString beforeLast = QString::number(last - 1) + ".html";
    QTest::newRow("ArrowRight on the first page") << "desktop" << 0 << "ArrowRight"
                                                  << "01.html";
    QTest::newRow("PageDown") << "desktop" << 5 << "PageDown"
                              << "06.html";
    QTest::newRow("ArrowLeft to the first page") << "desktop" << 1 << "ArrowLeft"
                                                 << "foto.html";
    QTest::newRow("PageUp") << "desktop" << 10 << "PageUp"
                            << "09.html";
    QTest::newRow("ArrowRight to the last page")
        << "desktop" << last - 1 << "ArrowRight" << lastPage;
    QTest::newRow("ArrowRight on the last page") << "desktop" << last << "ArrowRight" << lastPage;
    QTest::newRow("ArrowLeft on the first page") << "desktop" << 0 << "ArrowLeft"
                                                 << "foto.html";
    QTest::newRow("Escape") << "desktop" << 7 << "Escape"
                            << "index.html";
    QTest::newRow("Escape on the first page") << "desktop" << 0 << "Escape"
                                              << "index.html";
    QTest::newRow("swipe left") << "phone" << 0 << "swipe left"
                                << "01.html";
    QTest::newRow("swipe right") << "phone" << 2 << "swipe right"
                                 << "01.html";
    QTest::newRow("swipe right to the first page") << "phone" << 1 << "swipe right"
                                                   << "foto.html";
    QTest::newRow("swipe left to the last page") << "phone" << last - 1 << "swipe left" << lastPage;
    QTest::newRow("swipe left on the last page") << "phone" << last << "swipe left" << lastPage;
    QTest::newRow("swipe right on the first page") << "phone" << 0 << "swipe right"
                                                   << "foto.html";
    QTest::newRow("upright stroke scrolls") << "phone" << 3 << "swipe up"
                                            << "03.html";
    QTest::newRow("ArrowLeft from the last page") << "desktop" << last << "ArrowLeft" << beforeLast;
}

void BrowserTest::keysAndSwipes() {
    QFETCH(QString, view);
    QFETCH(int, from);
    QFETCH(QString, action);
    QFETCH(QString, to);
    REQUIRE_BROWSER(QString("chromium"), driven);
    auto* chromium = dynamic_cast<Chromium*>(driven);
    QVERIFY(chromium);

    const QByteArray folder = Folder("overview");
    const QByteArray expected = folder + "/" + to.toUtf8();
    const QMap<QString, int> keys = {
        {"ArrowRight", 39}, {"ArrowLeft", 37}, {"PageDown", 34}, {"PageUp", 33}, {"Escape", 27}};
    QByteArray shown;
    try {
        SetView("chromium", view);
        TGallerySettings settings;
        driven->Open(UrlOf(folder + "/" + PageFileName(settings, from).c_str()));
        driven->Evaluate("document.images[0].decode().then(() => '', () => '')");
        if (keys.contains(action)) {
            chromium->PressKey(action, keys[action]);
        } else {
            const QPointF middle(Views.value(view).width / 2.0, Views.value(view).height / 2.0);
            const QPointF stroke = action == "swipe left"    ? QPointF(-150, 0)
                                   : action == "swipe right" ? QPointF(150, 0)
                                                             : QPointF(0, -150);
            chromium->Swipe(middle - stroke / 2, middle + stroke / 2);
        }
        // The page that is shown once a navigation, if any, has had its time.
        QDeadlineTimer deadline(5000);
        for (;;) {
            QThread::msleep(100);
            try {
                shown = PathOfFileUrl(driven
                                          ->Evaluate("document.readyState === 'complete' ? "
                                                     "location.href : ''")
                                          .toUtf8());
            } catch (const std::exception&) {
                shown.clear(); // the page was being left
            }
            if (shown == expected || deadline.hasExpired())
                break;
        }
        QThread::msleep(300); // and no second page after it
        shown = PathOfFileUrl(driven->Evaluate("location.href").toUtf8());
    } catch (const std::exception& failure) {
        QFAIL(failure.what());
    }
    QCOMPARE(QString::fromUtf8(shown), QString::fromUtf8(expected));
}

// The page of a described photo: the description shown under the picture as text, the
// picture named by it, the page's title and language.
void BrowserTest::captionsShown_data() {
    QTest::addColumn<QString>("browser");
    QTest::newRow("chromium") << "chromium";
    QTest::newRow("firefox") << "firefox";
}

void BrowserTest::captionsShown() {
    QFETCH(QString, browser);
    REQUIRE_BROWSER(browser, driven);
    QJsonObject m;
    QJsonArray nodes;
    try {
        SetView(browser, "desktop");
        driven->Open(UrlOf(Folder("captions") + "/foto.html"));
        m = QJsonDocument::fromJson(driven->Evaluate(CaptionScript).toUtf8()).object();
        if (auto* chromium = dynamic_cast<Chromium*>(driven))
            nodes = chromium->AccessibleNodes();
    } catch (const std::exception& failure) {
        QFAIL(failure.what());
    }
    const QByteArray measured = QJsonDocument(m).toJson(QJsonDocument::Compact);
    qInfo("%s", measured.constData());
    const QString shown = QString(CaptionText).replace("\n", " ");
    QStringList problems;
    if (m["lang"].toString() != "ru")
        problems << "the page's language is \"" + m["lang"].toString() + "\"";
    if (m["title"].toString() != "captions — 1 из 2: " + shown)
        problems << "the title is \"" + m["title"].toString() + "\"";
    if (m["caption"].toString() != CaptionText.split('\n').join(""))
        problems << "the caption reads \"" + m["caption"].toString() + "\"";
    if (m["lines"].toInt() != 2)
        problems << "the caption has " + QString::number(m["lines"].toInt()) + " lines, not 2";
    if (m["markup"].toBool())
        problems << "the description became markup";
    if (!m["below"].toBool())
        problems << "the caption is not under the picture";
    if (m["alt"].toString() != shown)
        problems << "the picture's alt text is \"" + m["alt"].toString() + "\"";
    if (m["linkTitle"].toString() != "Следующая...")
        problems << "the link's title is \"" + m["linkTitle"].toString() + "\"";
    if (browser == "chromium") {
        bool named = false;
        for (const QJsonValue node : nodes) {
            const QJsonObject o = node.toObject();
            if (o["role"].toObject()["value"].toString() == "image" &&
                o["name"].toObject()["value"].toString() == shown)
                named = true;
        }
        if (!named)
            problems << "no image in the accessibility tree is named by the description";
    }
    ReportProblems(problems);
    QVERIFY2(problems.isEmpty(), measured.constData());
}

QTEST_GUILESS_MAIN(BrowserTest)
#include "tst_browser.moc"
