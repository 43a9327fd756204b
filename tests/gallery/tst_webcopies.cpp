// Web copies: their pixels, their metadata, and what a run with them writes, refuses and asks.
#include "../ImageVolume.h"
#include "../TestFsMount.h"
#include "ExfatCard.h"
#include "GalleryFixture.h"
#include "JpegFixture.h"
#include "XfsDisk.h"

#include "gallery/base/Errors.h"
#include "gallery/photos/WebCopyMark.h"
#include "gallery/removal/GalleryRemoval.h"
#include "gallery/run/GalleryRun.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A picture with no symmetry, so that every turn and mirror shows: four colours in the
// quarters and a white block near the top-left corner.
QImage Asymmetric(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            QColor c = !right && !bottom  ? QColor(200, 30, 30)
                       : right && !bottom ? QColor(30, 200, 30)
                       : !right           ? QColor(30, 30, 200)
                                          : QColor(220, 200, 40);
            if (x < width / 6 && y < height / 6)
                c = Qt::white;
            image.setPixelColor(x, y, c);
        }
    return image;
}

// Mean difference per channel of two pictures of one size; 255 when the sizes differ.
double Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QColor p = x.pixelColor(col, row), q = y.pixelColor(col, row);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                   std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * x.width() * x.height());
}

// The segments of a JPEG before its first scan: marker and payload.
QList<QPair<int, QByteArray>> Segments(const QByteArray& jpeg) {
    QList<QPair<int, QByteArray>> segments;
    int at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const int marker = uchar(jpeg[at + 1]);
        const int length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        segments.append({marker, jpeg.mid(at + 4, length - 2)});
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return segments;
}

QImage Read(const QString& path, bool autoTransform = false) {
    QImageReader reader(path);
    reader.setAutoTransform(autoTransform);
    return reader.read();
}

class WebRun {
public:
    // In this machine's temporary folder, or in a folder of its own under base.
    explicit WebRun(const QString& base = {})
        : dir(base.isEmpty() ? QDir::tempPath() + "/tst_webcopies-XXXXXX" : base + "/run-XXXXXX") {
        settings.SourceFolder = dir.path().toStdString();
    }
    void Picture(const QString& name, const QByteArray& bytes) {
        WriteAll(dir.filePath(name), bytes);
        settings.Pictures.push_back(name.toStdString());
    }
    void Run() {
        KeepWorkingFolder keep;
        BuildGallery(settings, host);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    TGallerySettings settings;
    RecordingHost host;
};

// Camera-sized originals for the kill and power-cut rows: the earlier ones, and new ones that
// replace them, whose copies differ from the earlier copies.
constexpr int CutPictures = 24;
QMap<QString, QByteArray> CutOriginals(bool replacing) {
    QImage image = Asymmetric(3000, 2000);
    if (replacing)
        image = image.mirrored(true, false);
    const QByteArray bytes = EncodeJpeg(image);
    QMap<QString, QByteArray> originals;
    for (int i = 0; i < CutPictures; ++i)
        originals.insert(QString("p%1.jpg").arg(i), bytes);
    return originals;
}

// True when both files are there with one modification time, to the nanosecond.
bool SameTime(const QString& a, const QString& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_mtim.tv_sec == second.st_mtim.tv_sec &&
           first.st_mtim.tv_nsec == second.st_mtim.tv_nsec;
}

// Mounts an exFAT card in card when onCard; empty, or why the card cannot be had.
QString PlaceOnCard(bool onCard, std::optional<ExfatCard>& card) {
    if (!onCard)
        return {};
    card.emplace();
    return card->Why();
}

// Where a row runs: "disk", this machine's temporary folder, or "card", an exFAT card through
// FUSE, whose names match in any case of their letters. A card needs root; the row says so.
#define RUN_PLACE(onCard, card, base)                                                              \
    std::optional<ExfatCard> card;                                                                 \
    if (const QString why = PlaceOnCard(onCard, card); !why.isEmpty())                             \
        SKIP_OR_FAIL_IN_CI(qPrintable(why));                                                       \
    const QString base = (onCard) ? card->Path() : QString()

// A tmpfs mounted for one test, whose free space is known from its size ("size=5m"); taken
// away with the test. Needs root.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const char* size)
        : where_(QFile::encodeName(point_.path())),
          mounted_(::mount("tmpfs", where_.constData(), "tmpfs", 0, size) == 0) {}
    ~SmallTmpfs() {
        if (mounted_)
            ::umount2(where_.constData(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    QString Path() const { return point_.path(); }

private:
    QTemporaryDir point_;
    QByteArray where_;
    bool mounted_;
};

// The copy of each original, as a run in a folder of its own makes it.
// What a run makes of originals in web/, by name: their copies, their thumbnails or both.
enum class Made { Copies, CopiesAndThumbnails, Thumbnails };
QMap<QString, QByteArray> CopiesOf(const QMap<QString, QByteArray>& originals,
                                   Made made = Made::Copies) {
    WebRun run;
    run.settings.MakeWebCopies = made != Made::Thumbnails;
    run.settings.MakeOverview = made != Made::Copies;
    for (auto it = originals.begin(); it != originals.end(); ++it)
        run.Picture(it.key(), it.value());
    run.Run();
    QMap<QString, QByteArray> copies;
    for (const QString& name : Files(run.Path("web")))
        copies.insert(name, ReadAll(run.Path("web/" + name)));
    return copies;
}

// The copies a run makes of the earlier and of the new cut originals, made once for each kind.
struct CutCopies {
    QMap<QString, QByteArray> earlier, fresh;
};
const CutCopies& CopiesOfCutOriginals(Made made) {
    static QMap<int, CutCopies> kinds;
    if (!kinds.contains(int(made)))
        kinds[int(made)] = {CopiesOf(CutOriginals(false), made),
                            CopiesOf(CutOriginals(true), made)};
    return kinds[int(made)];
}

// What is wrong with the copies in folder/web: each must be the earlier copy or the new one
// of its name, and new ones must number at least newAtLeast; absent ones may be. A new one may
// also be as madeAlone has it: a thumbnail made on its own, where its photo's copy was already
// up to date, comes from a decode of its own, not from the copy's.
QStringList CopyProblems(const QString& folder, const QMap<QString, QByteArray>& earlier,
                         const QMap<QString, QByteArray>& made, int newAtLeast,
                         const QMap<QString, QByteArray>& madeAlone = {}) {
    QStringList problems;
    int fresh = 0;
    for (const QString& name : QDir(folder + "/web").entryList(QDir::Files)) {
        const QByteArray bytes = ReadAll(folder + "/web/" + name);
        if ((made.contains(name) && bytes == made[name]) ||
            (madeAlone.contains(name) && bytes == madeAlone[name]))
            ++fresh;
        else if (!earlier.contains(name) || bytes != earlier[name])
            problems << QString("web/%1 is neither copy (%2 bytes)").arg(name).arg(bytes.size());
    }
    if (fresh < newAtLeast)
        problems << QString("%1 new copies, not %2 or more").arg(fresh).arg(newAtLeast);
    return problems;
}

// A second process that watches a folder with inotify and acts once, at the first of the
// events given on a name that matches (any name not starting with a dot when name is empty):
// what another program, or another user (uid and gid other than 0), does at the moment chosen.
class Watcher {
public:
    Watcher(const QString& folder, uint32_t events, const QString& name,
            const std::function<void()>& act, uid_t uid = 0, gid_t gid = 0) {
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0)
            qFatal("no pipe");
        const QByteArray path = QFile::encodeName(folder), wanted = QFile::encodeName(name);
        child_ = ::fork();
        if (child_ == 0) {
            if (uid != 0 && (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(99);
            const int watch = ::inotify_init1(IN_CLOEXEC);
            if (watch < 0 || ::inotify_add_watch(watch, path.constData(), events) < 0)
                ::_exit(98);
            (void)!::write(ready[1], "r", 1);
            alignas(inotify_event) char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(watch, buffer, sizeof buffer);
                if (got <= 0)
                    ::_exit(97);
                for (char* at = buffer; at < buffer + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    at += sizeof(inotify_event) + event->len;
                    const QByteArray seen = event->len > 0 ? QByteArray(event->name) : QByteArray();
                    if (wanted.isEmpty() ? seen.isEmpty() || seen.startsWith('.') : seen != wanted)
                        continue;
                    act();
                    (void)!::write(done[1], "d", 1);
                    ::_exit(0);
                }
            }
        }
        ::close(ready[1]);
        ::close(done[1]);
        done_ = done[0];
        char byte = 0;
        ready_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Watcher() {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
        ::close(done_);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool Ready() const { return ready_; }
    // Waits, 10 s at most, until it has acted; true once it has.
    bool Done() {
        if (acted_)
            return true;
        pollfd wait{done_, POLLIN, 0};
        char byte = 0;
        acted_ = ::poll(&wait, 1, 10000) == 1 && ::read(done_, &byte, 1) == 1;
        return acted_;
    }

private:
    pid_t child_ = -1;
    int done_ = -1;
    bool ready_ = false;
    bool acted_ = false;
};

// Runs command with sh in folder; the editors a user has. Empty, or what went wrong.
QString Shell(const QString& folder, const QString& command) {
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start("sh", {"-c", command});
    if (!shell.waitForFinished(60000) || shell.exitStatus() != QProcess::NormalExit ||
        shell.exitCode() != 0)
        return command + ": " + QString::fromLocal8Bit(shell.readAll());
    return {};
}

// The tools of command that this machine lacks, as the install script names their packages.
QString MissingEditors(const QString& command) {
    const QList<QPair<QString, QString>> tools{{"exiftool", "libimage-exiftool-perl"},
                                               {"jpegtran", "libjpeg-turbo-progs"},
                                               {"convert", "imagemagick"}};
    QString missing;
    for (const auto& [tool, package] : tools)
        if (command.contains(tool) && QStandardPaths::findExecutable(tool).isEmpty())
            missing += tool + " is missing (tools/install-deps.sh installs " + package + "). ";
    return missing;
}

// Rows of edits by other programs (a name and a shell command), each on the disk and on an
// exFAT card.
void AddEditRows(const QList<QPair<const char*, QString>>& edits) {
    for (const bool card : {false, true})
        for (const auto& [name, edit] : edits)
            QTest::addRow("%s%s", card ? "card: " : "disk: ", name) << card << edit;
}

// Fetches a row of AddEditRows into edit and base, the folder on the disk or the card; skips
// when an editor or the card cannot be had (and fails in CI).
#define FETCH_EDIT_ROW(edit, base)                                                                 \
    QFETCH(bool, card);                                                                            \
    QFETCH(QString, edit);                                                                         \
    if (const QString missing = MissingEditors(edit); !missing.isEmpty())                          \
        SKIP_OR_FAIL_IN_CI(qPrintable(missing));                                                   \
    RUN_PLACE(card, exfat, base)

// A file's number and bytes: a file made again differs in the first, whatever its bytes.
QPair<quint64, QByteArray> Identity(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return {quint64(info.st_ino), ReadAll(path)};
}

const QString FolderNotice =
    "notice Файл не является папкой уменьшенных копий и не будет заменён: web";

// A picture of noise, which no coding makes small: the costliest to decode and to copy.
QImage Noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            state = state * 1103515245 + 12345;
            row[x] = uchar(state >> 16);
        }
    }
    return image;
}

// A progressive JPEG whose last scan comes again and again before the end marker.
QByteArray RepeatedLastScan(const QByteArray& progressive, int times) {
    const int last = progressive.lastIndexOf("\xFF\xDA");
    const QByteArray scan = progressive.mid(last, progressive.size() - 2 - last);
    return progressive.left(progressive.size() - 2) + scan.repeated(times - 1) + "\xFF\xD9";
}

// XMP packets as editors and phones write the place: as attributes or as elements.
QByteArray XmpPlace(const QByteArray& latitude, const QByteArray& longitude, bool elements) {
    const QByteArray head = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                            "<rdf:Description rdf:about=\"\" "
                            "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
    const QByteArray tail = "</rdf:RDF></x:xmpmeta>";
    if (elements)
        return head + ">\n  <exif:GPSLatitude>" + latitude +
               "</exif:GPSLatitude>\n  "
               "<exif:GPSLongitude>" +
               longitude +
               "</exif:GPSLongitude>\n"
               "</rdf:Description>" +
               tail;
    return head + "\n  exif:GPSLatitude=\"" + latitude + "\"\n  exif:GPSLongitude=\"" + longitude +
           "\"/>" + tail;
}

// A PNG of the picture with an Exif block in an eXIf chunk after its header.
QByteArray PngWithExif(const QImage& picture, const QByteArray& exif) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QByteArray data = exif.mid(6); // without "Exif\0\0"
    QByteArray chunk = "eXIf" + data;
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : chunk) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    crc ^= 0xFFFFFFFF;
    const auto be32 = [](quint32 v) {
        QByteArray bytes;
        for (const int shift : {24, 16, 8, 0})
            bytes.append(char(v >> shift & 0xFF));
        return bytes;
    };
    png.insert(8 + 25, be32(quint32(data.size())) + chunk + be32(crc)); // after IHDR
    return png;
}

// The location question's beginning, for one photo with coordinates; its name follows.
const QString OneLocated = "ask Координаты места съёмки Вместе с галереей будут опубликованы "
                           "сведения из фотографий:\n— координаты места съёмки: 1 фотография (";

} // namespace

class TestWebCopies : public QObject {
    Q_OBJECT

private slots:
    // The copy is the picture as a viewer that honours the Exif orientation shows it; the
    // overview's thumbnail is its middle square, shrunk, whether made alone (decoded straight
    // to about its size) or from the copy's decode.
    void upright_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("intel");   // the Exif block in little-endian order, as phones write
        QTest::addColumn<QString>("made"); // "copy", "thumbnail", "thumbnail beside a copy"
        for (const QString made : {"copy", "thumbnail", "thumbnail beside a copy"})
            for (int o = 1; o <= 8; ++o)
                QTest::newRow(qPrintable(QString("%1, orientation %2").arg(made).arg(o)))
                    << o << false << made;
        for (const int o : {6, 8})
            QTest::addRow("copy, orientation %d, Intel byte order", o) << o << true << "copy";
    }
    void upright() {
        QFETCH(int, orientation);
        QFETCH(bool, intel);
        QFETCH(QString, made);
        const bool copy = made == "copy";
        WebRun run;
        run.settings.MakeWebCopies = made != "thumbnail";
        run.settings.MakeOverview = !copy;
        JpegOptions options;
        options.exif = ExifBlock(orientation, false, "Ivan Petrov", "SN-4471-0092", {},
                                 ExifLayout{.intel = intel});
        // A thumbnail's photo is larger than its square, to be shrunk to it.
        run.Picture("a.jpg",
                    EncodeJpeg(copy ? Asymmetric(120, 80) : Asymmetric(1200, 800), options));
        run.Run();
        QImage expected = Read(run.Path("a.jpg"), true);
        if (!copy) {
            const int side = std::min(expected.width(), expected.height());
            expected =
                expected
                    .copy((expected.width() - side) / 2, (expected.height() - side) / 2, side, side)
                    .scaled(360, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        const QString name = copy ? "web/a.jpg" : "web/a.jpg.thumb.jpg";
        const QImage made_ = Read(run.Path(name));
        QCOMPARE(made_.size(), expected.size());
        QVERIFY2(Difference(made_, expected) < 4,
                 qPrintable(QString::number(Difference(made_, expected))));
        for (const auto& segment : Segments(ReadAll(run.Path(name))))
            QVERIFY(segment.first != 0xE1); // no Exif, so no orientation tag
    }

    // At most 2048 on the longest side, never enlarged, whatever the coding of the original.
    void sizesAndCodings_data() {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<int>("space");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<bool>("arithmetic");
        const QSize big(3000, 2000), shrunk(2048, 1365);
        QTest::newRow("small, kept")
            << QSize(640, 480) << QSize(640, 480) << int(JCS_RGB) << false << false;
        QTest::newRow("exactly 2048")
            << QSize(2048, 16) << QSize(2048, 16) << int(JCS_RGB) << false << false;
        QTest::newRow("landscape") << big << shrunk << int(JCS_RGB) << false << false;
        QTest::newRow("portrait") << QSize(1000, 3000) << QSize(683, 2048) << int(JCS_RGB) << false
                                  << false;
        QTest::newRow("wide strip")
            << QSize(9000, 400) << QSize(2048, 91) << int(JCS_RGB) << false << false;
        QTest::newRow("grey") << big << shrunk << int(JCS_GRAYSCALE) << false << false;
        QTest::newRow("CMYK") << big << shrunk << int(JCS_CMYK) << false << false;
        QTest::newRow("progressive") << big << shrunk << int(JCS_RGB) << true << false;
        QTest::newRow("arithmetic") << big << shrunk << int(JCS_RGB) << false << true;
    }
    void sizesAndCodings() {
        QFETCH(QSize, original);
        QFETCH(QSize, expected);
        QFETCH(int, space);
        QFETCH(bool, progressive);
        QFETCH(bool, arithmetic);
        WebRun run;
        run.settings.MakeWebCopies = true;
        JpegOptions options;
        options.space = J_COLOR_SPACE(space);
        options.progressive = progressive;
        options.arithmetic = arithmetic;
        const QImage picture = Asymmetric(original.width(), original.height());
        run.Picture("a.jpg", EncodeJpeg(picture, options));
        run.Run();
        const QByteArray copyBytes = ReadAll(run.Path("web/a.jpg"));
        const QImage copy = QImage::fromData(copyBytes, "JPEG");
        QCOMPARE(copy.size(), expected);
        QImage reference = Read(run.Path("a.jpg"))
                               .scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY2(Difference(copy, reference) < 6,
                 qPrintable(QString::number(Difference(copy, reference))));
        // Progressive, marked, and as grey or CMYK as the original.
        const auto segments = Segments(copyBytes);
        bool progressiveFrame = false, marked = false;
        for (const auto& [marker, payload] : segments) {
            progressiveFrame = progressiveFrame || marker == 0xC2;
            marked = marked ||
                     (marker == 0xFE &&
                      payload.startsWith(QByteArray(WebCopyComment.data(), WebCopyComment.size())));
            if (marker == 0xC2)
                QCOMPARE(int(uchar(payload[5])), space == JCS_GRAYSCALE ? 1
                                                 : space == JCS_CMYK    ? 4
                                                                        : 3);
        }
        QVERIFY(progressiveFrame);
        QVERIFY(marked);
    }

    // Nothing of the camera's or the owner's goes out; the colour profile does, where there is
    // one.
    // The overview's thumbnails carry no profile either, beside a copy or alone.
    void metadataStrippedButProfileKept_data() {
        QTest::addColumn<bool>("withProfile");
        QTest::addColumn<QString>("made"); // "copy", "thumbnail", "thumbnail beside a copy"
        QTest::newRow("with a colour profile") << true << "copy";
        QTest::newRow("without a colour profile") << false << "copy";
        QTest::newRow("thumbnail, with a colour profile") << true << "thumbnail";
        QTest::newRow("thumbnail beside a copy, with a colour profile")
            << true << "thumbnail beside a copy";
    }
    void metadataStrippedButProfileKept() {
        QFETCH(bool, withProfile);
        QFETCH(QString, made);
        WebRun run;
        run.settings.MakeWebCopies = made != "thumbnail";
        run.settings.MakeOverview = made != "copy";
        JpegOptions options;
        const QByteArray thumbnail = EncodeJpeg(Asymmetric(16, 12), {});
        options.exif = ExifBlock(1, true, "Owner-Ivan-Petrov", "SERIAL-0042-7781", thumbnail);
        options.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">XMP-SECRET-CREATOR</x:xmpmeta>";
        options.comment = "CAMERA-COMMENT";
        QByteArray profile(3000, '\0');
        for (int i = 0; i < profile.size(); ++i)
            profile[i] = char(i * 7 + 3);
        if (!withProfile)
            profile.clear();
        options.icc = profile;
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(300, 200), options));
        run.host.answer = true; // the pages show the place the original carries
        run.Run();
        if (made != "copy")
            profile.clear();
        const QByteArray copy =
            ReadAll(run.Path(made == "copy" ? "web/a.jpg" : "web/a.jpg.thumb.jpg"));
        QVERIFY(copy.startsWith("\xFF\xD8"));
        for (const QByteArray& secret :
             {QByteArray("Owner-Ivan-Petrov"), QByteArray("SERIAL-0042-7781"),
              QByteArray("XMP-SECRET-CREATOR"), QByteArray("CAMERA-COMMENT"), QByteArray("Exif"),
              QByteArray("http://ns.adobe.com")})
            QVERIFY2(!copy.contains(secret), secret.constData());
        QByteArray kept;
        int comments = 0;
        for (const auto& [marker, payload] : Segments(copy)) {
            // JFIF, the profile, the tables, the frame and the scan; the mark is the only comment.
            QVERIFY2(marker == 0xE0 || marker == 0xE2 || marker == 0xFE || marker == 0xDB ||
                         marker == 0xC4 || marker == 0xC2 || marker == 0xDA || marker == 0xDD,
                     qPrintable(QString::number(marker, 16)));
            if (marker == 0xE2 && payload.startsWith(QByteArray("ICC_PROFILE\0", 12)))
                kept += payload.mid(14);
            // The mark and its stamp, which holds hashes and the copy's size, nothing else.
            if (marker == 0xFE) {
                ++comments;
                QVERIFY2(QRegularExpression("^Tessellon web copy stamp [0-9a-f]{48}$")
                             .match(QString::fromLatin1(payload))
                             .hasMatch(),
                         payload.constData());
            }
        }
        QCOMPARE(comments, 1);
        QCOMPARE(kept, profile);
        // The thumbnail's pixels are not hidden in the copy either.
        QVERIFY(!copy.contains(thumbnail.mid(thumbnail.size() / 2, 64)));
    }

    // The shrink takes in the last column and row of the picture: a white photo gives a copy
    // white to its edges, whatever is left over when its size is divided.
    void noDarkEdge_data() {
        QTest::addColumn<QSize>("original");
        QTest::newRow("3000 x 2000") << QSize(3000, 2000);
        QTest::newRow("4097 x 3071") << QSize(4097, 3071);
        QTest::newRow("2049 x 1537") << QSize(2049, 1537);
        QTest::newRow("2500 x 7001") << QSize(2500, 7001);
    }
    void noDarkEdge() {
        QFETCH(QSize, original);
        WebRun run;
        run.settings.MakeWebCopies = true;
        QImage white(original, QImage::Format_RGB888);
        white.fill(Qt::white);
        run.Picture("a.jpg", EncodeJpeg(white));
        run.Run();
        const QImage copy = Read(run.Path("web/a.jpg")).convertToFormat(QImage::Format_RGB888);
        QCOMPARE(std::max(copy.width(), copy.height()), 2048);
        int darkest = 255;
        for (int x = 0; x < copy.width(); ++x)
            for (const int y : {0, copy.height() - 1})
                darkest = std::min(darkest, qGray(copy.pixel(x, y)));
        for (int y = 0; y < copy.height(); ++y)
            for (const int x : {0, copy.width() - 1})
                darkest = std::min(darkest, qGray(copy.pixel(x, y)));
        QVERIFY2(darkest >= 250, qPrintable(QString::number(darkest)));
    }

    // What a killed run left in web/ (its hidden temporaries, by the pid of a process that is
    // gone) is swept by the next run; a temporary of a running process stays.
    void leftoversInWebSwept() {
        WebRun run;
        run.settings.MakeWebCopies = true;
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(64, 48)));
        const pid_t gone = ::fork();
        if (gone == 0)
            ::_exit(0);
        QVERIFY(gone > 0);
        ::waitpid(gone, nullptr, 0);
        QDir(run.dir.path()).mkdir("web");
        const QString leftover = QString(".tessellon-%1-3.tmp").arg(gone);
        const QString running = QString(".tessellon-%1-3.tmp").arg(::getppid());
        WriteAll(run.Path("web/" + leftover), "half a copy");
        WriteAll(run.Path("web/" + running), "another run's");
        run.Run();
        QCOMPARE(run.host.calls.last(), Question);
        QCOMPARE(Files(run.Path("web")), (QStringList{running, "a.jpg"}));
    }

    // Pages name the copies and are otherwise the pages without them, byte for byte; the bar
    // counts the copies, then the pages.
    void pagesShowTheCopies() {
        WebRun plain, copies;
        for (WebRun* run : {&plain, &copies})
            for (const char* name : {"a.jpg", "b c.jpg"})
                run->Picture(name, EncodeJpeg(Asymmetric(64, 48)));
        copies.settings.MakeWebCopies = true;
        plain.Run();
        copies.Run();
        for (const QString page : {"foto.html", "01.html"}) {
            QByteArray expected = ReadAll(plain.Path(page));
            expected.replace("src=\"a.jpg\"", "src=\"web/a.jpg\"");
            expected.replace("src=\"b c.jpg\"", "src=\"web/b c.jpg\"");
            QCOMPARE(ReadAll(copies.Path(page)), expected);
        }
        QCOMPARE(copies.host.calls.first(), "show 4");
        QVERIFY(copies.host.calls.contains("set 2"));
        QVERIFY(copies.host.calls.contains("set 3"));
        QCOMPARE(plain.host.calls.first(), "show 2");
        QVERIFY(!QFileInfo::exists(plain.Path("web")));
        QCOMPARE(HiddenEntries(copies.Path("web")), QStringList());
    }

    // A re-run leaves a copy whose original is unchanged as it is, and remakes the others.
    void rerunRemakesOnlyChangedCopies_data() {
        QTest::addColumn<bool>("copies");
        QTest::addColumn<bool>("overview");
        QTest::newRow("copies") << true << false;
        QTest::newRow("copies and thumbnails") << true << true;
        QTest::newRow("thumbnails") << false << true;
    }
    void rerunRemakesOnlyChangedCopies() {
        QFETCH(bool, copies);
        QFETCH(bool, overview);
        WebRun run;
        run.settings.MakeWebCopies = copies;
        run.settings.MakeOverview = overview;
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(64, 48)));
        run.Picture("b.jpg", EncodeJpeg(Asymmetric(64, 48)));
        run.Run();
        const auto inode = [&](const QString& name) {
            struct stat info {};
            ::lstat(QFile::encodeName(run.Path(name)).constData(), &info);
            return info.st_ino;
        };
        QStringList kinds;
        if (copies)
            kinds << "";
        if (overview)
            kinds << ".thumb.jpg";
        QMap<QString, ino_t> first;
        for (const QString photo : {"a.jpg", "b.jpg"})
            for (const QString& kind : kinds)
                first["web/" + photo + kind] = inode("web/" + photo + kind);
        // Another photo under b's name, its time set back: a change the times alone need not
        // show, as the change time may fall in the same tick as the copy's on a fast disk.
        WriteAll(run.Path("b.jpg"), EncodeJpeg(Asymmetric(48, 64)));
        QFile original(run.Path("b.jpg"));
        QVERIFY(original.open(QIODevice::ReadWrite));
        QVERIFY(original.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        original.close();
        run.Run();
        QCOMPARE(first.size(), int(copies) * 2 + int(overview) * 2);
        for (auto it = first.begin(); it != first.end(); ++it) {
            QVERIFY2(it.value() != 0, qPrintable(it.key()));
            if (it.key().startsWith("web/a.jpg")) {
                QVERIFY2(inode(it.key()) == it.value(), qPrintable(it.key()));
            } else {
                QVERIFY2(inode(it.key()) != it.value(), qPrintable(it.key()));
                QCOMPARE(QFileInfo(run.Path(it.key())).lastModified(),
                         QFileInfo(run.Path("b.jpg")).lastModified());
            }
        }
    }

    // The user's own files under the copies' names are never replaced.
    void usersFilesAreRefused_data() {
        QTest::addColumn<bool>("card");
        QTest::addColumn<GallerySetup>("setup");
        QTest::addColumn<QString>("notice");
        const QString folderNotice =
            "notice Файл не является папкой уменьшенных копий и не будет заменён: web";
        const QString copyNotice = "notice Файл не является уменьшенной копией фотографии и не "
                                   "будет перезаписан: web/a.jpg";
        const GallerySetup webFile = [](TGallerySettings&, const QString& f) {
            WriteAll(f + "/web", "mine");
        };
        const GallerySetup photoInWeb = [](TGallerySettings&, const QString& f) {
            QDir(f).mkdir("web");
            WriteAll(f + "/web/a.jpg", EncodeJpeg(Asymmetric(20, 20)));
        };
        const GallerySetup folderInWeb = [](TGallerySettings&, const QString& f) {
            QDir(f).mkpath("web/a.jpg");
        };
        const GallerySetup markedBeginning = [](TGallerySettings&, const QString& f) {
            QDir(f).mkdir("web");
            JpegOptions options;
            options.comment = QByteArray(WebCopyComment.data(), WebCopyComment.size()) + ", mine";
            WriteAll(f + "/web/a.jpg", EncodeJpeg(Asymmetric(20, 20), options));
        };
        for (const bool card : {false, true}) {
            const char* where = card ? "card: " : "disk: ";
            QTest::addRow("%sa file named web", where) << card << webFile << folderNotice;
            QTest::addRow("%sthe user's photo whose comment begins with the mark", where)
                << card << markedBeginning << copyNotice;
            QTest::addRow("%sthe user's photo under a copy's name", where)
                << card << photoInWeb << copyNotice;
            QTest::addRow("%sa folder under a copy's name", where)
                << card << folderInWeb << copyNotice;
        }
        // A card has no links; on it, WEB is web and A.JPG is a.jpg.
        QTest::newRow("disk: a link named web")
            << false << GallerySetup([](TGallerySettings&, const QString& f) {
                   QDir(f).mkdir("elsewhere");
                   QFile::link(f + "/elsewhere", f + "/web");
               })
            << folderNotice;
        QTest::newRow("card: a file named WEB")
            << true << GallerySetup([](TGallerySettings&, const QString& f) {
                   WriteAll(f + "/WEB", "mine");
               })
            << folderNotice;
        QTest::newRow("card: the user's photo WEB/A.JPG")
            << true << GallerySetup([](TGallerySettings&, const QString& f) {
                   QDir(f).mkdir("WEB");
                   WriteAll(f + "/WEB/A.JPG", EncodeJpeg(Asymmetric(20, 20)));
               })
            << copyNotice;
    }
    void usersFilesAreRefused() {
        QFETCH(bool, card);
        QFETCH(GallerySetup, setup);
        QFETCH(QString, notice);
        RUN_PLACE(card, exfat, base);
        WebRun run(base);
        run.settings.MakeWebCopies = true;
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(64, 48)));
        setup(run.settings, run.dir.path());
        const QStringList before = Files(run.dir.path());
        const QByteArray mine = ReadAll(run.Path("web/a.jpg"));
        run.Run();
        QCOMPARE(run.host.calls, QStringList{notice});
        QCOMPARE(Files(run.dir.path()), before);
        QCOMPARE(ReadAll(run.Path("web/a.jpg")), mine);
    }

    // The copies' folder is opened once, without following a link, and every copy is written
    // through that handle: a link put at its name by another process (or, in a shared 2775
    // folder, by another user) before the folder is made or while the copies are made refuses
    // the run, and nothing goes through the link: not into another folder, not over the
    // photos. Cards have no links. Shared rows need root, to act as another user.
    void copiesFolderSwappedForALink_data() {
        QTest::addColumn<bool>("during");   // else before the folder is made
        QTest::addColumn<bool>("toPhotos"); // the link leads to the picture folder itself
        QTest::addColumn<bool>("shared");
        QTest::newRow("a link before the folder is made, to another folder")
            << false << false << false;
        QTest::newRow("a link before the folder is made, to the photos") << false << true << false;
        QTest::newRow("swapped for a link during the copies, to another folder")
            << true << false << false;
        QTest::newRow("swapped for a link during the copies, to the photos")
            << true << true << false;
        QTest::newRow("shared folder: another user's link before the folder is made")
            << false << false << true;
        QTest::newRow("shared folder: another user swaps it during the copies")
            << true << false << true;
    }
    void copiesFolderSwappedForALink() {
        QFETCH(bool, during);
        QFETCH(bool, toPhotos);
        QFETCH(bool, shared);
        if (shared && ::geteuid() != 0)
            SKIP_OR_FAIL_IN_CI("Needs root, to act as another user in a shared folder.");
        WebRun run;
        run.settings.MakeWebCopies = true;
        // Each worker names its finished copies eight at a time: enough photos that some copies
        // have their names while others are still to be made, whatever the machine's load.
        constexpr int count = 40;
        const QByteArray photo = EncodeJpeg(Asymmetric(1600, 1200));
        for (int i = 0; i < count; ++i)
            run.Picture(QString("p%1.jpg").arg(i), photo);
        QTemporaryDir outside;
        WriteAll(outside.filePath("p0.jpg"), "someone else's file");
        const QString web = run.Path("web");
        if (during)
            QVERIFY(QDir(run.dir.path()).mkdir("web"));
        constexpr gid_t group = 65534;
        if (shared) {
            // The user's group may write the folder; the other user is in it.
            for (const QString& folder : {run.dir.path(), web})
                if (QFileInfo::exists(folder))
                    QCOMPARE(::chown(QFile::encodeName(folder).constData(), 0, group), 0);
            QCOMPARE(::chmod(QFile::encodeName(run.dir.path()).constData(), 02775), 0);
        }
        const QByteArray target = toPhotos ? QByteArray(".") : QFile::encodeName(outside.path());
        const QByteArray link = QFile::encodeName(web);
        const QByteArray moved = QFile::encodeName(run.Path("web.moved"));
        const QMap<QString, QByteArray> photos = [&] {
            QMap<QString, QByteArray> all;
            for (const std::string& name : run.settings.Pictures)
                all.insert(QString::fromStdString(name), photo);
            return all;
        }();
        Watcher watcher(
            during ? web : run.dir.path(), during ? IN_CREATE | IN_MOVED_TO : IN_OPEN,
            during ? QString() : QString("p%1.jpg").arg(count - 1),
            [&] {
                if (during)
                    (void)!::rename(link.constData(), moved.constData());
                (void)!::symlink(target.constData(), link.constData());
            },
            shared ? 65534 : 0, group);
        QVERIFY(watcher.Ready());
        bool acted = false;
        run.host.onPump = [&] {
            // Once the copies are under way (before: once the checks are done), the run goes on
            // only after the other process has acted.
            const bool moment = during ? !QDir(web).entryList(QDir::Files).isEmpty() ||
                                             QFileInfo::exists(run.Path("web.moved"))
                                       : run.host.calls.contains(QString("show %1").arg(2 * count));
            if (moment && !acted)
                acted = watcher.Done();
        };
        run.Run();
        QVERIFY2(acted, "the other process never acted");
        QVERIFY(QFileInfo(web).isSymLink());
        QVERIFY2(run.host.calls.contains(FolderNotice), qPrintable(run.host.calls.join('\n')));
        QVERIFY(!QFileInfo::exists(run.Path("foto.html")));
        for (auto it = photos.begin(); it != photos.end(); ++it)
            QVERIFY2(ReadAll(run.Path(it.key())) == it.value(), qPrintable(it.key()));
        QCOMPARE(Files(outside.path()), QStringList{"p0.jpg"});
        QCOMPARE(ReadAll(outside.filePath("p0.jpg")), QByteArray("someone else's file"));
    }

    // A name the checks found free is taken only while still free: a file saved under a
    // copy's name after the checks stays the user's, and the run ends naming it.
    void copyNameTakenAfterTheChecks_data() {
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("folderThere");
        for (const bool card : {false, true})
            for (const bool folderThere : {true, false})
                QTest::addRow("%s%s", card ? "card: " : "disk: ",
                              folderThere ? "the copies' folder there" : "no copies' folder yet")
                    << card << folderThere;
    }
    void copyNameTakenAfterTheChecks() {
        QFETCH(bool, card);
        QFETCH(bool, folderThere);
        RUN_PLACE(card, exfat, base);
        WebRun run(base);
        run.settings.MakeWebCopies = true;
        for (const char* name : {"a.jpg", "b.jpg", "z.jpg"})
            run.Picture(name, EncodeJpeg(Asymmetric(64, 48)));
        if (folderThere)
            QVERIFY(QDir(run.dir.path()).mkdir("web"));
        const QByteArray web = QFile::encodeName(run.Path("web"));
        const QByteArray mine = QFile::encodeName(run.Path("web/b.jpg"));
        // Once the checks have read the last photo, another program saves the user's file.
        Watcher watcher(run.dir.path(), IN_OPEN, "z.jpg", [&] {
            ::mkdir(web.constData(), 0777);
            const int fd = ::open(mine.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            (void)!::write(fd, "the user's notes", 16);
            ::close(fd);
        });
        QVERIFY(watcher.Ready());
        bool acted = false;
        run.host.onPump = [&] {
            if (!acted && run.host.calls.contains("show 6"))
                acted = watcher.Done();
        };
        // The run ends in the notice a page that cannot be created gives.
        run.Run();
        QCOMPARE(run.host.calls.filter(QRegularExpression("^notice ")),
                 QStringList{"notice Ошибка создания файла! web/b.jpg"});
        QCOMPARE(run.host.calls.last(), QString("hide"));
        QVERIFY(acted);
        QCOMPARE(ReadAll(run.Path("web/b.jpg")), QByteArray("the user's notes"));
        QVERIFY(!QFileInfo::exists(run.Path("foto.html")));
    }

    // A photo changed since its copy was made gets a new copy, whatever its time says: edits
    // by tools that keep the file's time, on this machine's disk and on an exFAT card. The
    // unchanged photo's copy is not made again.
    void editsThatKeepTheTime_data() {
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("edit"); // run in the picture folder; O is another photo
        const QList<QPair<const char*, QString>> edits{
            {"exiftool -P turns it", "exiftool -q -P -n -overwrite_original -Orientation=6 a.jpg"},
            {"jpegtran crops it, touch -r",
             "jpegtran -crop 160x240+0+0 -copy all -outfile t.jpg a.jpg && touch -r a.jpg t.jpg "
             "&& mv t.jpg a.jpg"},
            {"cp -p of another photo", "touch -r a.jpg \"$O\" && cp -p \"$O\" a.jpg"},
            {"mv of another photo", "touch -r a.jpg \"$O\" && mv \"$O\" a.jpg"},
            {"blacked out, time set back",
             "touch -r a.jpg \"$O.time\" && convert a.jpg -fill black -draw "
             "'rectangle 0,0 319,119' a.jpg && touch -r \"$O.time\" a.jpg"},
        };
        AddEditRows(edits);
    }
    void editsThatKeepTheTime() {
        FETCH_EDIT_ROW(edit, base);
        WebRun run(base);
        run.settings.MakeWebCopies = true;
        JpegOptions withExif;
        withExif.exif = ExifBlock(1, false);
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(320, 240), withExif));
        run.Picture("b.jpg", EncodeJpeg(Asymmetric(320, 240).mirrored(true, false), withExif));
        run.Run();
        const auto unchanged = Identity(run.Path("web/b.jpg"));
        const QDateTime time = QFileInfo(run.Path("a.jpg")).lastModified();
        QTemporaryDir aside;
        WriteAll(aside.filePath("other.jpg"),
                 EncodeJpeg(Asymmetric(320, 240).mirrored(false, true), withExif));
        const QString error =
            Shell(run.dir.path(), "O='" + aside.filePath("other.jpg") + "'; export O; " + edit);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(QFileInfo(run.Path("a.jpg")).lastModified().toSecsSinceEpoch(),
                 time.toSecsSinceEpoch());
        run.host.calls.clear();
        run.Run();
        QCOMPARE(run.host.calls.last(), Question);
        const QImage expected = Read(run.Path("a.jpg"), true);
        const QImage copy = Read(run.Path("web/a.jpg"));
        QCOMPARE(copy.size(), expected.size());
        QVERIFY2(Difference(copy, expected) < 6,
                 qPrintable(QString::number(Difference(copy, expected))));
        QVERIFY(Identity(run.Path("web/b.jpg")) == unchanged);
    }

    // A re-run over unchanged photos makes no copy again, by the copies' numbers and bytes,
    // on cards and shares whatever times they keep: exFAT (exfat-fuse ignores a modification
    // time set alone), FAT32, NTFS, and the tests' own FUSE volume keeping whole seconds; and
    // a third run neither. The runs come once the kernel's cached times have expired, as any
    // later day's run does. Needs root, to mount them.
    void rerunOnVolumesMakesNothingAgain_data() {
        QTest::addColumn<int>("kind"); // an ImageVolume::Kind, or -1 for the tests' volume
        QTest::newRow("exFAT (exfat-fuse)") << int(ImageVolume::Kind::ExfatFuse);
        QTest::newRow("FAT32 (fusefat)") << int(ImageVolume::Kind::Fat32Fuse);
        QTest::newRow("NTFS (ntfs-3g)") << int(ImageVolume::Kind::NtfsFuse);
        QTest::newRow("FUSE volume keeping whole seconds") << -1;
        QTest::newRow("ext4") << int(ImageVolume::Kind::Ext4);
    }
    void rerunOnVolumesMakesNothingAgain() {
        QFETCH(int, kind);
        std::optional<ImageVolume> volume;
        std::optional<TestFsMount> share;
        QString why;
        if (kind >= 0) {
            volume.emplace(ImageVolume::Kind(kind), 64 * 1024 * 1024);
            why = volume->Why();
        } else {
            TestFsMount::Options options;
            options.wholeSeconds = true;
            share.emplace(options);
            why = share->Why();
        }
        if (!why.isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(why));
        WebRun run(volume ? volume->Path() : share->Path());
        run.settings.MakeWebCopies = true;
        for (int i = 0; i < 6; ++i)
            run.Picture(QString("p%1.jpg").arg(i), EncodeJpeg(Asymmetric(640 + 16 * i, 480)));
        run.Run();
        QMap<QString, QPair<quint64, QByteArray>> made;
        for (const std::string& name : run.settings.Pictures)
            made.insert(QString::fromStdString(name),
                        Identity(run.Path("web/" + QString::fromStdString(name))));
        for (int again = 0; again < 2; ++again) {
            // Through FUSE the kernel shows the times it set for a second; later runs ask the
            // volume, which may not have kept them.
            if (kind != int(ImageVolume::Kind::Ext4))
                std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            run.host.calls.clear();
            run.Run();
            QCOMPARE(run.host.calls.last(), Question);
            for (auto it = made.begin(); it != made.end(); ++it)
                QVERIFY2(Identity(run.Path("web/" + it.key())) == it.value(),
                         qPrintable(
                             QString("web/%1 made again on run %2").arg(it.key()).arg(again + 2)));
        }
    }

    // At the end of a run, what earlier runs left that the gallery no longer shows goes, with
    // the care of taking a gallery back: the program's pages past the new end, and its copies
    // whose photo is gone. A user's file under such a page's name stays, as does the copy of a
    // photo that is there but not listed. The closing question says how many went.
    void leftoversOfEarlierRunsGo_data() {
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("copies");   // the option, in the run after
        QTest::addColumn<bool>("overview"); // in both runs: thumbnails beside the copies
        for (const bool card : {false, true})
            for (const bool copies : {true, false})
                QTest::addRow("%s%s",
                              card ? "card: " : "disk: ", copies ? "copies on" : "copies off")
                    << card << copies << false;
        QTest::newRow("disk: copies and overview on") << false << true << true;
        QTest::newRow("card: copies off, overview on") << true << false << true;
    }
    void leftoversOfEarlierRunsGo() {
        QFETCH(bool, card);
        QFETCH(bool, copies);
        QFETCH(bool, overview);
        RUN_PLACE(card, exfat, base);
        WebRun run(base);
        run.settings.MakeWebCopies = true;
        run.settings.MakeOverview = overview;
        for (int i = 0; i < 7; ++i)
            run.Picture(QString("p%1.jpg").arg(i), EncodeJpeg(Asymmetric(64 + i, 48)));
        run.Run();
        QCOMPARE(Files(run.Path("web")).size(), overview ? 14 : 7);
        WriteAll(run.Path("05.html"), "the user's notes");
        for (const char* gone : {"p4.jpg", "p5.jpg", "p6.jpg"})
            QVERIFY(QFile::remove(run.Path(gone)));
        run.settings.Pictures.resize(3); // p3.jpg is there, but not listed
        run.settings.MakeWebCopies = copies;
        run.host.calls.clear();
        run.Run();
        QCOMPARE(run.host.calls.last(),
                 QString("ask Файлы успешно обработаны! Удалены устаревшие файлы прошлых "
                         "запусков: страниц: 3, уменьшенных копий: %1\n")
                         .arg(overview ? 6 : 3) +
                     Question.mid(QString("ask Файлы успешно обработаны! ").size()));
        QStringList left = {"01.html", "02.html", "05.html", "foto.html", "p0.jpg",
                            "p1.jpg",  "p2.jpg",  "p3.jpg",  "web"};
        if (overview)
            left.insert(4, "index.html");
        QCOMPARE(Files(run.dir.path()), left);
        QCOMPARE(ReadAll(run.Path("05.html")), QByteArray("the user's notes"));
        QStringList inWeb = {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg"};
        if (overview)
            inWeb = {"p0.jpg", "p0.jpg.thumb.jpg", "p1.jpg", "p1.jpg.thumb.jpg",
                     "p2.jpg", "p2.jpg.thumb.jpg", "p3.jpg", "p3.jpg.thumb.jpg"};
        QCOMPARE(Files(run.Path("web")), inWeb);
    }

    // A copy the user changed after the program made it (its size and bytes no longer what
    // the stamp says), with editors that keep the program's comment, is the user's: a run
    // whose photo changed keeps it, shows it and names it; taking the gallery back keeps it.
    void copiesTheUserChangedAreKept_data() {
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("edit"); // run in the copies' folder
        const QList<QPair<const char*, QString>> edits{
            {"ImageMagick", "convert a.jpg -fill black -draw 'rectangle 0,0 30,30' a.jpg"},
            {"jpegtran -copy all",
             "jpegtran -rotate 180 -copy all -outfile t.jpg a.jpg && mv t.jpg a.jpg"},
            {"exiftool -P", "exiftool -q -P -overwrite_original -Artist=Ivan a.jpg"},
        };
        AddEditRows(edits);
    }
    void copiesTheUserChangedAreKept() {
        FETCH_EDIT_ROW(edit, base);
        WebRun run(base);
        run.settings.MakeWebCopies = true;
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(320, 240)));
        run.Picture("b.jpg", EncodeJpeg(Asymmetric(320, 240)));
        run.Run();
        const QString error = Shell(run.Path("web"), edit);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QByteArray mine = ReadAll(run.Path("web/a.jpg"));
        WriteAll(run.Path("a.jpg"), EncodeJpeg(Asymmetric(320, 240).mirrored(true, false)));
        run.host.calls.clear();
        run.Run();
        QCOMPARE(ReadAll(run.Path("web/a.jpg")), mine);
        QVERIFY(ReadAll(run.Path("foto.html")).contains("src=\"web/a.jpg\""));
        QCOMPARE(run.host.calls.last(),
                 "ask Файлы успешно обработаны! Эти уменьшенные копии изменены после создания и "
                 "оставлены как есть: web/a.jpg\n" +
                     Question.mid(QString("ask Файлы успешно обработаны! ").size()));

        GalleryRemoval removal(run.dir.path().toStdString());
        const RemovalOutcome outcome = removal.Remove();
        QCOMPARE(ReadAll(run.Path("web/a.jpg")), mine);
        QVERIFY(std::find(outcome.kept.begin(), outcome.kept.end(),
                          KeptFile{"web/a.jpg", "веб-копия изменена после создания", false,
                                   true}) != outcome.kept.end());
        QVERIFY(!QFileInfo::exists(run.Path("web/b.jpg")));
    }

    // Pictures that cannot be read keep their originals on their pages; the run goes on and
    // its closing question names them.
    void unreadablePictures_data() {
        QTest::addColumn<bool>("card");
        QTest::newRow("disk") << false;
        QTest::newRow("card") << true;
    }
    void unreadablePictures() {
        QFETCH(bool, card);
        RUN_PLACE(card, exfat, base);
        WebRun run(base);
        run.settings.MakeWebCopies = true;
        const QByteArray good = EncodeJpeg(Asymmetric(300, 200));
        run.Picture("empty.jpg", {});
        run.Picture("good.jpg", good);
        run.Picture("half.jpg", good.left(good.size() / 2));
        // Cut short in its data, but with its end marker: the decoder would fill in grey.
        run.Picture("ended.jpg", good.left(good.size() / 2) + "\xFF\xD9");
        run.Picture("text.jpg", "just some text, not a picture");
        run.Run();
        QCOMPARE(Files(run.Path("web")), QStringList{"good.jpg"});
        QCOMPARE(HiddenEntries(run.dir.path()), QStringList());
        QVERIFY(ReadAll(run.Path("foto.html")).contains("src=\"empty.jpg\""));
        QVERIFY(ReadAll(run.Path("01.html")).contains("src=\"web/good.jpg\""));
        QVERIFY(ReadAll(run.Path("02.html")).contains("src=\"half.jpg\""));
        QVERIFY(ReadAll(run.Path("03.html")).contains("src=\"ended.jpg\""));
        QVERIFY(ReadAll(run.Path("04.html")).contains("src=\"text.jpg\""));
        QCOMPARE(run.host.calls.last(),
                 "ask Галерея создана с замечаниями Не удалось прочитать как JPEG 4 фотографии: "
                 "empty.jpg, half.jpg, ended.jpg, text.jpg. Их страницы показывают оригиналы. "
                 "Повреждённые "
                 "или обрезанные файлы скопируйте с камеры ещё раз, другие сохраните как JPEG в "
                 "графическом редакторе. Затем создайте галерею снова.\n" +
                     Question.mid(QString("ask Файлы успешно обработаны! ").size()));
    }

    // A progressive picture is held whole by the decoder; one whose coefficients would take
    // more than a copy may (a 12000 x 9000 frame: 309 MiB) gets no copy, its page shows the
    // original, and the closing question names it. Smaller progressive pictures are copied.
    void progressiveTooLargeToCopy() {
        WebRun run;
        run.settings.MakeWebCopies = true;
        JpegOptions progressive;
        progressive.progressive = true;
        QByteArray huge = EncodeJpeg(Asymmetric(64, 48), progressive);
        // The frame header claims 12000 x 9000; the decoder stops at the header.
        const int frame = huge.indexOf("\xFF\xC2");
        QVERIFY(frame > 0);
        huge[frame + 5] = char(9000 >> 8);
        huge[frame + 6] = char(9000 & 0xFF);
        huge[frame + 7] = char(12000 >> 8);
        huge[frame + 8] = char(12000 & 0xFF);
        run.Picture("huge.jpg", huge);
        run.Picture("small.jpg", EncodeJpeg(Asymmetric(3000, 2000), progressive));
        run.Run();
        QCOMPARE(Files(run.Path("web")), QStringList{"small.jpg"});
        QVERIFY(ReadAll(run.Path("foto.html")).contains("src=\"huge.jpg\""));
        QVERIFY(ReadAll(run.Path("01.html")).contains("src=\"web/small.jpg\""));
        QCOMPARE(run.host.calls.last(),
                 "ask Галерея создана с замечаниями Фотография huge.jpg слишком велика для "
                 "уменьшенной копии (прогрессивный JPEG), её страница показывает оригинал. "
                 "Сохраните её в графическом редакторе как обычный, не прогрессивный JPEG и "
                 "создайте галерею снова.\n" +
                     Question.mid(QString("ask Файлы успешно обработаны! ").size()));
    }

    // With the option off, photos with coordinates make the run ask first; No writes nothing.
    // The question names what the originals publish: the coordinates, and the camera's serial
    // number and the owner's name wherever a photo carries them, and the way to publish
    // without them. Enter answers "Нет".
    void locationQuestion_data() {
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("located");
        QTest::addColumn<bool>("camera"); // the photos carry a serial number and an owner
        QTest::addColumn<QString>("question");
        const auto asked = [](const QString& located, const QString& camera) {
            return "ask Координаты места съёмки Вместе с галереей будут опубликованы сведения из "
                   "фотографий:\n— координаты места съёмки: " +
                   located + camera +
                   ".\n\n«Уменьшенные копии для сети» публикуют фотографии без этих сведений: "
                   "ответьте «Нет», включите этот параметр и создайте галерею снова.\n\n"
                   "Опубликовать фотографии с этими сведениями?";
        };
        // a.jpg carries the camera's details without coordinates, c.jpg nothing at all.
        const QString three = ";\n— серийный номер камеры: 3 фотографии;\n— имя владельца или "
                              "автора: 3 фотографии";
        const QString two = asked("2 фотографии (b.jpg, d.jpg)", three);
        QTest::newRow("Нет") << false << false << false << 2 << true << two;
        QTest::newRow("Да") << false << false << true << 2 << true << two;
        QTest::newRow("card: Нет") << true << false << false << 2 << true << two;
        QTest::newRow("card: Да") << true << false << true << 2 << true << two;
        QTest::newRow("card: copies leave the coordinates out")
            << true << true << false << 2 << true << QString();
        QTest::newRow("one photo")
            << false << false << false << 1 << true
            << asked("1 фотография (b.jpg)", ";\n— серийный номер камеры: 2 фотографии;\n— имя "
                                             "владельца или автора: 2 фотографии");
        QTest::newRow("seven photos")
            << false << false << false << 7 << true
            << asked("7 фотографий (b.jpg, d.jpg, e.jpg, f.jpg, g.jpg и ещё 2)",
                     ";\n— серийный номер камеры: 8 фотографий;\n— имя владельца или автора: "
                     "8 фотографий");
        QTest::newRow("coordinates alone")
            << false << false << false << 2 << false << asked("2 фотографии (b.jpg, d.jpg)", "");
        QTest::newRow("copies leave the coordinates out")
            << false << true << false << 2 << true << QString();
    }
    void locationQuestion() {
        QFETCH(bool, card);
        QFETCH(bool, copies);
        QFETCH(bool, answer);
        QFETCH(int, located);
        QFETCH(bool, camera);
        QFETCH(QString, question);
        RUN_PLACE(card, exfat, base);
        WebRun run(base);
        run.settings.MakeWebCopies = copies;
        run.host.answer = answer;
        JpegOptions withGps, withoutGps;
        withGps.exif = camera ? ExifBlock(1, true) : ExifBlock(1, true, "", "");
        withoutGps.exif = camera ? ExifBlock(6, false) : ExifBlock(6, false, "", "");
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(64, 48), withoutGps));
        const QStringList gps{"b.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg", "i.jpg"};
        run.Picture("b.jpg", EncodeJpeg(Asymmetric(64, 48), withGps));
        run.Picture("c.jpg", EncodeJpeg(Asymmetric(64, 48)));
        for (int i = 1; i < located; ++i)
            run.Picture(gps[i], EncodeJpeg(Asymmetric(64, 48), withGps));
        const QStringList before = Files(run.dir.path());
        run.Run();
        if (question.isEmpty()) {
            QVERIFY(!run.host.calls.join("\n").contains("координаты"));
            QVERIFY(QFileInfo::exists(run.Path("web/b.jpg")));
            return;
        }
        QCOMPARE(run.host.calls.first(), question);
        QCOMPARE(run.host.asked.front(), TYesDoes::Irreversible);
        if (!answer) {
            QCOMPARE(run.host.calls.size(), 1);
            QCOMPARE(Files(run.dir.path()), before);
        } else {
            QVERIFY(QFileInfo::exists(run.Path("foto.html")));
            QVERIFY(run.host.calls.contains(Question));
            QCOMPARE(run.host.asked.back(), TYesDoes::Harmless);
        }
    }

    // The question comes for a place wherever a photo carries it before its picture data, in
    // either byte order, and not for 0/0, which a receiver without a fix writes.
    void locationWherePhotosKeepIt_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<bool>("asked");
        const QImage picture = Asymmetric(64, 48);
        const auto photo = [&picture](const JpegOptions& options) {
            return EncodeJpeg(picture, options);
        };
        const QByteArray gps = ExifBlock(1, true), noGps = ExifBlock(1, false);
        const auto withLayout = [](const ExifLayout& layout) {
            return ExifBlock(1, true, "Ivan Petrov", "SN-4471-0092", {}, layout);
        };
        JpegOptions options;
        options.exif = gps;
        QTest::newRow("Exif") << photo(options) << true;
        options.exif = withLayout({.intel = true});
        QTest::newRow("Exif in Intel byte order") << photo(options) << true;
        options.exif = noGps;
        options.secondExif = gps;
        QTest::newRow("a second Exif segment") << photo(options) << true;
        options = {};
        options.exif = gps;
        options.exifLast = true;
        options.icc = QByteArray(61 * 1024, 'p');
        QTest::newRow("after a 61 KB colour profile") << photo(options) << true;
        options.icc = {};
        options.xmp = XmpPlace("", "", false) + QByteArray(20000, ' ');
        QTest::newRow("after a large XMP packet") << photo(options) << true;
        options.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        QTest::newRow("after an XMP packet") << photo(options) << true;
        QByteArray stray = photo(options);
        stray.insert(stray.indexOf("\xFF\xE1"), QByteArray(4, '\0'));
        QTest::newRow("after bytes between segments") << stray << true;
        options = {};
        options.exif = withLayout({.beforeFirstFolder = 5000});
        QTest::newRow("first folder beyond 4 KiB") << photo(options) << true;
        options.exif = withLayout({.makerNote = 6000});
        QTest::newRow("GPS folder beyond 4 KiB, after a maker note") << photo(options) << true;
        options = {};
        options.xmp = XmpPlace("55,45.35N", "37,37.07E", false);
        QTest::newRow("XMP only, attributes") << photo(options) << true;
        options.xmp = XmpPlace("55,45.35N", "37,37.07E", true);
        QTest::newRow("XMP only, elements") << photo(options) << true;
        options.xmp = XmpPlace("0,0.0N", "37,37.07E", true);
        QTest::newRow("XMP, on the equator") << photo(options) << true;
        options.xmp = XmpPlace("0,0.0N", "0,0.0E", false);
        QTest::newRow("XMP, 0/0") << photo(options) << false;
        options = {};
        options.exif = withLayout({.zeroCoordinates = true});
        QTest::newRow("Exif, 0/0") << photo(options) << false;
        options.exif = noGps;
        options.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        QTest::newRow("no place") << photo(options) << false;
    }
    void locationWherePhotosKeepIt() {
        QFETCH(QByteArray, photo);
        QFETCH(bool, asked);
        WebRun run;
        run.Picture("a.jpg", photo);
        run.Run();
        if (asked) {
            QCOMPARE(run.host.calls.size(), 1);
            QVERIFY2(run.host.calls.first().startsWith(OneLocated + "a.jpg)"),
                     qPrintable(run.host.calls.first()));
        } else {
            QCOMPARE(run.host.calls.last(), Question);
            QVERIFY(!run.host.calls.join("\n").contains("координаты"));
        }
    }

    // With copies on, a photo that gets no copy is published as it is: its place is asked about
    // once the copies are made, before any page. "Нет" keeps the finished copies and writes no
    // page; the photos that got copies are not named.
    void photosWithoutCopiesAsk_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<bool>("answer");
        JpegOptions withGps;
        withGps.exif = ExifBlock(1, true);
        const QByteArray whole = EncodeJpeg(Asymmetric(300, 200), withGps);
        withGps.progressive = true;
        QByteArray huge = EncodeJpeg(Asymmetric(64, 48), withGps);
        const int frame = huge.indexOf("\xFF\xC2");
        huge[frame + 5] = char(9000 >> 8);
        huge[frame + 6] = char(9000 & 0xFF);
        huge[frame + 7] = char(12000 >> 8);
        huge[frame + 8] = char(12000 & 0xFF);
        QTest::newRow("cut short: Нет") << whole.left(whole.size() / 2) << false;
        QTest::newRow("cut short: Да") << whole.left(whole.size() / 2) << true;
        QTest::newRow("progressive, too large: Нет") << huge << false;
        QTest::newRow("a PNG: Нет") << PngWithExif(Asymmetric(64, 48), ExifBlock(1, true)) << false;
    }
    void photosWithoutCopiesAsk() {
        QFETCH(QByteArray, photo);
        QFETCH(bool, answer);
        WebRun run;
        run.settings.MakeWebCopies = true;
        run.host.answer = answer;
        JpegOptions withGps;
        withGps.exif = ExifBlock(1, true);
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(300, 200), withGps));
        run.Picture("b.jpg", photo);
        run.Run();
        const QStringList asks =
            run.host.calls.filter(QRegularExpression("^ask Координаты места съёмки"));
        QCOMPARE(asks.size(), 1);
        QVERIFY2(asks.first().startsWith(OneLocated + "b.jpg)"), qPrintable(asks.first()));
        // The copies are on already: the question says what "Нет" keeps.
        QVERIFY2(asks.first().contains("Уменьшенные копии этих фотографий сделать не удалось"),
                 qPrintable(asks.first()));
        QCOMPARE(Files(run.Path("web")), QStringList{"a.jpg"});
        QCOMPARE(QFileInfo::exists(run.Path("foto.html")), answer);
        if (answer)
            QVERIFY(ReadAll(run.Path("01.html")).contains("src=\"b.jpg\""));
    }

    // Each picture's work is bounded by its size: a picture that repeats a scan thousands of
    // times is refused after a hundred, a file of fill bytes is walked in large reads, and the
    // windows are served every few milliseconds meanwhile. A stop while such a picture is
    // decoded ends the run within half a second.
    void boundedWork_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<bool>("stop");
        JpegOptions progressive;
        progressive.progressive = true;
        const QByteArray scans =
            RepeatedLastScan(EncodeJpeg(Asymmetric(2000, 1500), progressive), 2000);
        const QByteArray fill = "\xFF\xD8" + QByteArray(30 * 1024 * 1024, '\xFF');
        QTest::newRow("2000 scans") << scans << false;
        QTest::newRow("30 MB of fill bytes") << fill << false;
        // A large progressive photo: its scans alone take the decoder well over half a second.
        QTest::newRow("stopped while a photo's scans are read")
            << EncodeJpeg(Noise(4000, 3000), progressive) << true;
    }
    void boundedWork() {
        QFETCH(QByteArray, photo);
        QFETCH(bool, stop);
        WebRun run;
        run.settings.MakeWebCopies = true;
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(64, 48)));
        run.Picture("b.jpg", photo);
        using Clock = std::chrono::steady_clock;
        Clock::time_point last = Clock::now(), copying{}, stopped{};
        Clock::duration longest{};
        run.host.onPump = [&] {
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
            if (copying == Clock::time_point{} && run.host.calls.contains("show 4"))
                copying = now;
            if (stop && copying != Clock::time_point{} &&
                now - copying > std::chrono::milliseconds(100)) {
                stopped = now;
                throw ERunStopped();
            }
        };
        const auto started = Clock::now();
        qInfo("the photo has %lld bytes", static_cast<long long>(photo.size()));
        const auto ms = [](Clock::duration d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        if (stop) {
            QVERIFY_THROWS_EXCEPTION(ERunStopped, run.Run());
            QVERIFY2(Clock::now() - stopped < std::chrono::milliseconds(500),
                     qPrintable(QString("the stop took %1 ms").arg(ms(Clock::now() - stopped))));
            return;
        }
        run.Run();
        // Unbounded, these held the windows for minutes; the bound leaves room for a loaded
        // machine.
        QVERIFY2(longest < std::chrono::seconds(5),
                 qPrintable(QString("the windows waited %1 ms").arg(ms(longest))));
        QCOMPARE(Files(run.Path("web")), QStringList{"a.jpg"});
        QCOMPARE(run.host.calls.last(),
                 "ask Галерея создана с замечаниями Не удалось прочитать как JPEG фотографию "
                 "b.jpg, её страница показывает оригинал. Если файл повреждён или обрезан, "
                 "скопируйте его с камеры ещё раз; если это не JPEG, сохраните его как JPEG в "
                 "графическом редакторе. Затем создайте галерею снова.\n" +
                     Question.mid(QString("ask Файлы успешно обработаны! ").size()));
        qInfo("the run took %lld ms", static_cast<long long>(ms(Clock::now() - started)));
    }

    // The decoder holds a progressive picture's coefficients whole: two pictures of 60 MB of
    // coefficients each are decoded one after the other, never at once, so the run's memory
    // grows by one of them, not by both.
    void largeProgressivePicturesOneAtATime() {
        if (std::thread::hardware_concurrency() < 2)
            QSKIP("One core makes one copy at a time anyway.");
        WebRun run;
        run.settings.MakeWebCopies = true;
        JpegOptions progressive;
        progressive.progressive = true;
        const QByteArray large = EncodeJpeg(Asymmetric(5000, 4000), progressive);
        run.Picture("a.jpg", large);
        run.Picture("b.jpg", large);
        // The kernel keeps the peak of the process's resident memory; 5 resets it to now.
        const auto status = [](const QByteArray& field) {
            for (const QByteArray& line : ReadAll("/proc/self/status").split('\n'))
                if (line.startsWith(field + ":"))
                    return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
            return -1LL;
        };
        WriteAll("/proc/self/clear_refs", "5");
        const qint64 before = status("VmRSS");
        run.Run();
        const qint64 grown = (status("VmHWM") - before) / 1024;
        qInfo("the run grew by %lld MiB", grown);
        QCOMPARE(Files(run.Path("web")), (QStringList{"a.jpg", "b.jpg"}));
        // One picture at a time took 77 MiB alone and up to 115 MiB beside the whole suite (freed
        // memory kept by the workers' allocators); two at once take 144 MiB.
        QVERIFY2(grown < 130, qPrintable(QString("the run grew by %1 MiB").arg(grown)));
    }

    // Leaving during the copies ends the run: the copies finished by then are whole, marked
    // and in place, nothing unfinished is left, and no page is written.
    void stopDuringCopies() {
        WebRun run;
        run.settings.MakeWebCopies = true;
        // Each worker puts its finished copies in place a few at a time: enough pictures that
        // some are in place while the rest are still to be made.
        constexpr int count = 40;
        const QByteArray big = EncodeJpeg(Asymmetric(4000, 3000));
        for (int i = 0; i < count; ++i)
            run.Picture(QString("p%1.jpg").arg(i), big);
        bool copying = false;
        run.host.onPump = [&] {
            copying = copying || run.host.calls.contains(QString("show %1").arg(2 * count));
            if (copying && QDir(run.Path("web")).entryList(QDir::Files).size() >= 1)
                throw ERunStopped();
        };
        QVERIFY_THROWS_EXCEPTION(ERunStopped, run.Run());
        const QStringList made = QDir(run.Path("web")).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(!made.isEmpty());
        QVERIFY2(made.size() < count, qPrintable(QString::number(made.size())));
        for (const QString& name : made) {
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
            QCOMPARE(QImage::fromData(ReadAll(run.Path("web/" + name)), "JPEG").size(),
                     QSize(2048, 1536));
        }
        QVERIFY(!QFileInfo::exists(run.Path("foto.html")));
    }

    // A copy that cannot be created during the copies ends the run with that failure; the copies
    // finished by then, the failing worker's too, are in place, and no page is written.
    void failedCopyKeepsTheFinishedOnes() {
        WebRun run;
        run.settings.MakeWebCopies = true;
        // A few copies for each worker, small enough that each waits for its name until the
        // failure: the worker that meets it has finished copies of its own.
        const int workers =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
        const int count = 3 * workers + 1;
        const QByteArray small = EncodeJpeg(Asymmetric(64, 48));
        for (int i = 0; i < count; ++i)
            run.Picture(QString("p%1.jpg").arg(i), small);
        const QString blocked = QString("p%1.jpg").arg(count - 1);
        // Another program puts a folder under the last copy's name once the checks are done.
        run.host.onPump = [&] {
            if (QFileInfo::exists(run.Path("web")) &&
                !QFileInfo::exists(run.Path("web/" + blocked)))
                QDir(run.Path("web")).mkdir(blocked);
        };
        run.Run();
        QCOMPARE(run.host.calls.filter(QRegularExpression("^notice ")),
                 QStringList{"notice Ошибка создания файла! web/" + blocked});
        // The progress counts each copy once it is finished; the last count is of them all.
        const QStringList sets = run.host.calls.filter(QRegularExpression("^set "));
        QVERIFY(!sets.isEmpty());
        const int finished = sets.last().mid(4).toInt();
        QVERIFY2(finished > 0, qPrintable(run.host.calls.join('\n')));
        const QStringList made = QDir(run.Path("web")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(made.size(), finished);
        for (const QString& name : made)
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
        QVERIFY(!QFileInfo::exists(run.Path("foto.html")));
    }

    // The free space must hold the copies to be made, each counted at the most a copy of its
    // size can take; copies up to date take none. On a 5 MiB tmpfs a copy of 2048 x 1365 counts
    // 2.1 MB: two fit, three do not. Needs root, to mount the tmpfs.
    void freeSpaceCountsCopies() {
        if (::geteuid() != 0)
            SKIP_OR_FAIL_IN_CI("Needs root, to mount a small tmpfs whose free space is known.");
        SmallTmpfs volume("size=5m");
        QVERIFY2(volume.Mounted(), "the tmpfs could not be mounted");
        WebRun run(volume.Path());
        run.settings.MakeWebCopies = true;
        const QByteArray photo = EncodeJpeg(Asymmetric(3000, 2000));
        run.Picture("a.jpg", photo);
        run.Picture("b.jpg", photo);
        run.Run();
        QCOMPARE(run.host.calls.last(), Question);

        // A third photo: only its copy is made, and only its copy needs room.
        run.Picture("c.jpg", photo);
        run.host.calls.clear();
        run.Run();
        QCOMPARE(run.host.calls.last(), Question);

        // All three changed: their copies, at their most, do not fit; nothing is written.
        // (a byte after each picture's end, so the change does not rest on the clock's tick)
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            QFile original(run.Path(name));
            QVERIFY(original.open(QIODevice::Append));
            QCOMPARE(original.write("\0", 1), 1);
            QVERIFY(original.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                         QFileDevice::FileModificationTime));
        }
        const QStringList before = Files(run.dir.path()) + Files(run.Path("web"));
        const QByteArray copy = ReadAll(run.Path("web/a.jpg"));
        run.host.calls.clear();
        run.Run();
        QCOMPARE(run.host.calls.size(), 1);
        QVERIFY2(run.host.calls[0].startsWith("notice Недостаточно места на диске: нужно "),
                 qPrintable(run.host.calls[0]));
        QCOMPARE(Files(run.dir.path()) + Files(run.Path("web")), before);
        QCOMPARE(ReadAll(run.Path("web/a.jpg")), copy);
    }

    // The space bound holds what the copies can take at worst: a CMYK copy its four planes, and
    // copies remade beside their old selves, which keep their space until the new ones take
    // their names. With the free space below that, the run is refused before anything is
    // written; counted short, it would fill the disk halfway. Needs root, to mount a tmpfs.
    void freeSpaceBound_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("remade"); // the copies of an earlier run are there to be replaced
        JpegOptions cmyk;
        cmyk.space = JCS_CMYK;
        QTest::newRow("a CMYK copy") << EncodeJpeg(Asymmetric(3000, 2000), cmyk) << 1 << false;
        JpegOptions plain;
        plain.quality = 75;
        QTest::newRow("copies beside the ones they replace")
            << EncodeJpeg(Noise(2048, 1365), plain) << 10 << true;
    }
    void freeSpaceBound() {
        QFETCH(QByteArray, photo);
        QFETCH(int, count);
        QFETCH(bool, remade);
        if (::geteuid() != 0)
            SKIP_OR_FAIL_IN_CI("Needs root, to mount a tmpfs whose free space is known.");
        SmallTmpfs volume("size=64m");
        QVERIFY2(volume.Mounted(), "the tmpfs could not be mounted");
        WebRun run(volume.Path());
        run.settings.MakeWebCopies = true;
        for (int i = 0; i < count; ++i)
            run.Picture(QString("p%1.jpg").arg(i), photo);
        // Free space: 5 MiB for the CMYK copy, whose bound is 7.7 MB against 2.1 MB in colour;
        // for the remade copies, 70 % of what the old copies take.
        qint64 room = 5 * 1024 * 1024;
        if (remade) {
            run.Run();
            QCOMPARE(run.host.calls.last(), Question);
            run.host.calls.clear();
            room = 0;
            for (int i = 0; i < count; ++i) {
                const QString name = QString("p%1.jpg").arg(i);
                struct stat copy {};
                QCOMPARE(::stat(QFile::encodeName(run.Path("web/" + name)).constData(), &copy), 0);
                room += qint64(copy.st_blocks) * 512 * 7 / 10;
                // A byte after the picture's end: the photo changed, its picture did not.
                QFile original(run.Path(name));
                QVERIFY(original.open(QIODevice::Append));
                QCOMPARE(original.write("\0", 1), 1);
            }
        }
        struct statvfs disk {};
        QCOMPARE(::statvfs(QFile::encodeName(volume.Path()).constData(), &disk), 0);
        const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        QVERIFY(free > room);
        WriteAll(volume.Path() + "/filler", QByteArray(free - room, 'f'));
        const QStringList before = Files(run.dir.path()) + Files(run.Path("web"));
        run.Run();
        QCOMPARE(run.host.calls.size(), 1);
        QVERIFY2(run.host.calls[0].startsWith("notice Недостаточно места на диске: нужно "),
                 qPrintable(run.host.calls[0]));
        QCOMPARE(Files(run.dir.path()) + Files(run.Path("web")), before);
    }

    // On a card of 128 KiB clusters each small copy takes a whole cluster, and web/ holds their
    // names: the check counts them so, and a card that cannot hold them refuses the run before
    // anything is written instead of filling up halfway. Needs root, to mount the card.
    void freeSpaceInClusters() {
        ImageVolume card(ImageVolume::Kind::ExfatFuse, 64 * 1024 * 1024, {"-c", "128K"});
        if (!card.Why().isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(card.Why()));
        WebRun run(card.Path());
        run.settings.MakeWebCopies = true;
        constexpr int count = 120;
        const QByteArray small = EncodeJpeg(Asymmetric(64, 48));
        for (int i = 0; i < count; ++i)
            run.Picture(QString("p%1.jpg").arg(i, 3, 10, QChar('0')), small);
        struct statvfs disk {};
        QCOMPARE(::statvfs(QFile::encodeName(run.dir.path()).constData(), &disk), 0);
        const qint64 cluster = qint64(std::max(disk.f_bsize, disk.f_frsize));
        QCOMPARE(cluster, 128 * 1024);
        // Room for the pages, a cluster each, and for half of the copies.
        const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        const qint64 room = (count + 4 + count / 2) * cluster;
        QVERIFY(free > room);
        WriteAll(card.Path() + "/filler", QByteArray(free - room, 'f'));
        const QStringList before = Files(run.dir.path());
        run.Run();
        QCOMPARE(run.host.calls.size(), 1);
        QVERIFY2(run.host.calls[0].startsWith("notice Недостаточно места на диске: нужно "),
                 qPrintable(run.host.calls[0]));
        QCOMPARE(Files(run.dir.path()), before);
    }

    // A run killed by a second process while it makes copies (with SIGKILL, a few moments after
    // two new copies are in place, while the others are being written or wait for their names)
    // leaves each copy whole, the earlier one or the new one, or absent; where the file system has
    // files without names, no hidden leftover either. The next run finishes the gallery and sweeps
    // what a card kept.
    // Thumbnails for the overview are written as the copies are, beside them or alone.
    void killedDuringCopies_data() {
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("replacing"); // an earlier run's copies are there to be replaced
        QTest::addColumn<int>("delay");      // ms from the second copy in place to the kill
        QTest::addColumn<int>("made");       // Made
        for (const bool card : {false, true})
            for (const bool replacing : {false, true})
                for (const int delay : {0, 30})
                    QTest::addRow("%s %s, %d ms", card ? "card:" : "disk:",
                                  replacing ? "replacing copies" : "first copies", delay)
                        << card << replacing << delay << int(Made::Copies);
        QTest::newRow("disk: replacing copies and thumbnails, 0 ms")
            << false << true << 0 << int(Made::CopiesAndThumbnails);
        QTest::newRow("card: replacing copies and thumbnails, 30 ms")
            << true << true << 30 << int(Made::CopiesAndThumbnails);
        QTest::newRow("disk: first thumbnails alone, 0 ms")
            << false << false << 0 << int(Made::Thumbnails);
        QTest::newRow("card: replacing thumbnails alone, 0 ms")
            << true << true << 0 << int(Made::Thumbnails);
    }
    void killedDuringCopies() {
        QFETCH(bool, card);
        QFETCH(bool, replacing);
        QFETCH(int, delay);
        QFETCH(int, made);
        RUN_PLACE(card, exfat, base);
        static const QMap<QString, QByteArray> earlierOriginals = CutOriginals(false);
        static const QMap<QString, QByteArray> newOriginals = CutOriginals(true);
        const QMap<QString, QByteArray>& earlierCopies = CopiesOfCutOriginals(Made(made)).earlier;
        const QMap<QString, QByteArray>& newCopies = CopiesOfCutOriginals(Made(made)).fresh;
        WebRun run(base);
        run.settings.MakeWebCopies = Made(made) != Made::Thumbnails;
        run.settings.MakeOverview = Made(made) != Made::Copies;
        for (auto it = earlierOriginals.begin(); it != earlierOriginals.end(); ++it)
            run.Picture(it.key(), it.value());
        if (replacing)
            run.Run();
        // A card through FUSE keeps whole seconds: the new originals must come a second later.
        if (replacing && card)
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        for (auto it = newOriginals.begin(); it != newOriginals.end(); ++it)
            WriteAll(run.Path(it.key()), it.value());
        if (replacing)
            QVERIFY(QFileInfo(run.Path("p0.jpg")).lastModified() !=
                    QFileInfo(run.Path("web/" + newCopies.firstKey())).lastModified());

        int told[2];
        QCOMPARE(::pipe(told), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(told[0]);
            // Told once two new copies are in place, by their bytes: through FUSE a card may
            // not show a copy's time as its original's until later.
            bool sent = false;
            run.host.onPump = [&] {
                const QString last = run.host.calls.value(run.host.calls.size() - 1);
                if (sent || !last.startsWith("set ") || last.mid(4).toInt() < 2)
                    return;
                int placed = 0;
                for (const QString& name : newCopies.keys())
                    placed += ReadAll(run.Path("web/" + name)) == newCopies[name] ? 1 : 0;
                if (placed >= 2) {
                    sent = true;
                    (void)!::write(told[1], "2", 1);
                }
            };
            try {
                run.Run();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(told[1]);
        char byte = 0;
        const bool heard = ::read(told[0], &byte, 1) == 1;
        ::close(told[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY2(heard, qPrintable(QString("the run ended (status %1) before two copies were in "
                                           "place")
                                       .arg(status)));
        QVERIFY2(WIFSIGNALED(status), "the run ended before the kill");

        QStringList problems = CopyProblems(
            run.dir.path(), replacing ? earlierCopies : QMap<QString, QByteArray>(), newCopies, 2);
        const QStringList hidden = HiddenEntries(run.dir.path()) + HiddenEntries(run.Path("web"));
        // On a disk a kill between a copy's link under its hidden name and its rename leaves
        // that one hidden file, one per worker at most; the next run clears it.
        const int workers =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
        if (!card && hidden.size() > workers)
            problems << "hidden leftovers: " + hidden.join(", ");
        for (const QString& name : hidden)
            if (!name.startsWith(QString(".tessellon-%1-").arg(child)))
                problems << "a hidden file not the killed run's: " + name;
        if (!hidden.isEmpty())
            qInfo("the card kept %s", qPrintable(hidden.join(", ")));
        for (const QString& problem : problems)
            qWarning().noquote() << problem;
        QVERIFY(problems.isEmpty());

        run.Run();
        QCOMPARE(run.host.calls.last(), Question);
        // The killed run may have left a photo's new copy without its new thumbnail.
        const QStringList left = CopyProblems(run.dir.path(), {}, newCopies, int(newCopies.size()),
                                              CopiesOfCutOriginals(Made::Thumbnails).fresh);
        QVERIFY2(left.isEmpty(), qPrintable(left.join("; ")));
        QCOMPARE(HiddenEntries(run.dir.path()) + HiddenEntries(run.Path("web")), QStringList());
    }

    // The power goes while copies replace an earlier run's (two of them in place), or just
    // after the run: on XFS, its log flushed or lost, every copy is whole afterwards, the
    // earlier one or the new one; those in place before the cut, and all of them once the run
    // has said it is done, are new. Needs root, to mount the disk and cut it.
    void powerCutDuringCopies_data() {
        QTest::addColumn<bool>("flushLog");
        QTest::addColumn<bool>("duringRun");
        QTest::addColumn<int>("made"); // Made
        QTest::newRow("during the copies, log flushed") << true << true << int(Made::Copies);
        QTest::newRow("during the copies, log lost") << false << true << int(Made::Copies);
        QTest::newRow("after the run, log flushed") << true << false << int(Made::Copies);
        QTest::newRow("after the run, log lost") << false << false << int(Made::Copies);
        QTest::newRow("during the copies and thumbnails, log lost")
            << false << true << int(Made::CopiesAndThumbnails);
        QTest::newRow("during the thumbnails alone, log flushed")
            << true << true << int(Made::Thumbnails);
    }
    void powerCutDuringCopies() {
        QFETCH(bool, flushLog);
        QFETCH(bool, duringRun);
        QFETCH(int, made);
        XfsDisk disk;
        if (const QString why = disk.Mount(); !why.isEmpty())
            SKIP_OR_FAIL_IN_CI(qPrintable(why));
        static const QMap<QString, QByteArray> earlierOriginals = CutOriginals(false);
        static const QMap<QString, QByteArray> newOriginals = CutOriginals(true);
        const QMap<QString, QByteArray>& earlierCopies = CopiesOfCutOriginals(Made(made)).earlier;
        const QMap<QString, QByteArray>& newCopies = CopiesOfCutOriginals(Made(made)).fresh;
        const QString folder = disk.Path() + "/pics";
        QVERIFY(QDir().mkpath(folder));
        {
            TGallerySettings settings;
            settings.SourceFolder = folder.toStdString();
            settings.MakeWebCopies = Made(made) != Made::Thumbnails;
            settings.MakeOverview = Made(made) != Made::Copies;
            for (auto it = earlierOriginals.begin(); it != earlierOriginals.end(); ++it) {
                WriteAll(folder + "/" + it.key(), it.value());
                settings.Pictures.push_back(it.key().toStdString());
            }
            KeepWorkingFolder keep;
            RecordingHost first;
            BuildGallery(settings, first);
            for (auto it = newOriginals.begin(); it != newOriginals.end(); ++it)
                WriteAll(folder + "/" + it.key(), it.value());
            ::sync(); // the new originals are the user's, on the disk before the run

            QString cutFailure;
            bool cut = false;
            RecordingHost host;
            // Cut once two new copies are in place, with their originals' times: those are on
            // the disk and must come back new.
            host.onPump = [&] {
                if (!duringRun || cut)
                    return;
                int placed = 0;
                for (const QString& name : newCopies.keys())
                    placed +=
                        SameTime(folder + "/web/" + name,
                                 folder + "/" + name.chopped(name.endsWith(".thumb.jpg") ? 10 : 0))
                            ? 1
                            : 0;
                if (placed >= 2) {
                    cut = true;
                    cutFailure = disk.PowerCut(flushLog);
                }
            };
            bool finished = true;
            try {
                BuildGallery(settings, host);
            } catch (const std::exception&) {
                finished = false; // the disk went away under the run
            }
            // Or the run said so itself and stopped.
            finished = finished && host.calls.last().startsWith("ask Файлы успешно обработаны!");
            qInfo("the run's last words: %s", qPrintable(host.calls.last()));
            QDir::setCurrent(QDir::tempPath()); // off the disk, which must be unmounted
            if (!duringRun)
                cutFailure = disk.PowerCut(flushLog);
            QCOMPARE(cutFailure, QString());
            QCOMPARE(finished, !duringRun);
        }
        QCOMPARE(disk.Unmount(), QString());
        QCOMPARE(disk.Remount(), QString());
        const QStringList problems =
            CopyProblems(folder, earlierCopies, newCopies, duringRun ? 2 : int(newCopies.size()));
        for (const QString& problem : problems)
            qWarning().noquote() << problem;
        QVERIFY(problems.isEmpty());
        QCOMPARE(QDir(folder + "/web").entryList(QDir::Files).size(), newCopies.size());
        QCOMPARE(HiddenEntries(folder) + HiddenEntries(folder + "/web"), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWebCopies)
#include "tst_webcopies.moc"
