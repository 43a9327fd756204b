// Web copies: their pixels, their metadata, and what a run with them writes, refuses and asks.
#include "GalleryFixture.h"
#include "JpegFixture.h"

#include "gallery/Errors.h"
#include "gallery/GalleryRun.h"
#include "gallery/WebCopyMark.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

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
    WebRun() { settings.SourceFolder = dir.path().toStdString(); }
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

} // namespace

class TestWebCopies : public QObject {
    Q_OBJECT

private slots:
    // The copy is the picture as a viewer that honours the Exif orientation shows it.
    void upright_data() {
        QTest::addColumn<int>("orientation");
        for (int o = 1; o <= 8; ++o)
            QTest::newRow(qPrintable(QString("orientation %1").arg(o))) << o;
    }
    void upright() {
        QFETCH(int, orientation);
        WebRun run;
        run.settings.MakeWebCopies = true;
        JpegOptions options;
        options.exif = ExifBlock(orientation, false);
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(120, 80), options));
        run.Run();
        const QImage expected = Read(run.Path("a.jpg"), true);
        const QImage copy = Read(run.Path("web/a.jpg"));
        QCOMPARE(copy.size(), expected.size());
        QVERIFY2(Difference(copy, expected) < 4,
                 qPrintable(QString::number(Difference(copy, expected))));
        for (const auto& segment : Segments(ReadAll(run.Path("web/a.jpg"))))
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
            marked = marked || (marker == 0xFE && payload == QByteArray(WebCopyComment.data(),
                                                                        WebCopyComment.size()));
            if (marker == 0xC2)
                QCOMPARE(int(uchar(payload[5])), space == JCS_GRAYSCALE ? 1
                                                 : space == JCS_CMYK    ? 4
                                                                        : 3);
        }
        QVERIFY(progressiveFrame);
        QVERIFY(marked);
    }

    // Nothing of the camera's or the owner's goes out; the colour profile does.
    void metadataStrippedButProfileKept() {
        WebRun run;
        run.settings.MakeWebCopies = true;
        JpegOptions options;
        const QByteArray thumbnail = EncodeJpeg(Asymmetric(16, 12), {});
        options.exif = ExifBlock(1, true, "Owner-Ivan-Petrov", "SERIAL-0042-7781", thumbnail);
        options.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">XMP-SECRET-CREATOR</x:xmpmeta>";
        options.comment = "CAMERA-COMMENT";
        QByteArray profile(3000, '\0');
        for (int i = 0; i < profile.size(); ++i)
            profile[i] = char(i * 7 + 3);
        options.icc = profile;
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(300, 200), options));
        run.Run();
        const QByteArray copy = ReadAll(run.Path("web/a.jpg"));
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
            if (marker == 0xFE) {
                ++comments;
                QCOMPARE(payload, QByteArray(WebCopyComment.data(), WebCopyComment.size()));
            }
        }
        QCOMPARE(comments, 1);
        QCOMPARE(kept, profile);
        // The thumbnail's pixels are not hidden in the copy either.
        QVERIFY(!copy.contains(thumbnail.mid(thumbnail.size() / 2, 64)));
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
    void rerunRemakesOnlyChangedCopies() {
        WebRun run;
        run.settings.MakeWebCopies = true;
        run.Picture("a.jpg", EncodeJpeg(Asymmetric(64, 48)));
        run.Picture("b.jpg", EncodeJpeg(Asymmetric(64, 48)));
        run.Run();
        const auto inode = [&](const QString& name) {
            struct stat info {};
            ::lstat(QFile::encodeName(run.Path(name)).constData(), &info);
            return info.st_ino;
        };
        const auto firstA = inode("web/a.jpg"), firstB = inode("web/b.jpg");
        QFile original(run.Path("b.jpg"));
        QVERIFY(original.open(QIODevice::ReadWrite));
        QVERIFY(original.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        original.close();
        run.Run();
        QCOMPARE(inode("web/a.jpg"), firstA);
        QVERIFY(inode("web/b.jpg") != firstB);
        QCOMPARE(QFileInfo(run.Path("web/b.jpg")).lastModified(),
                 QFileInfo(run.Path("b.jpg")).lastModified());
    }

    // The user's own files under the copies' names are never replaced.
    void usersFilesAreRefused_data() {
        QTest::addColumn<GallerySetup>("setup");
        QTest::addColumn<QString>("notice");
        const QString folderNotice =
            "notice Файл не является папкой уменьшенных копий и не будет заменён: web";
        const QString copyNotice = "notice Файл не является уменьшенной копией фотографии и не "
                                   "будет перезаписан: web/a.jpg";
        QTest::newRow("a file named web") << GallerySetup([](TGallerySettings&, const QString& f) {
            WriteAll(f + "/web", "mine");
        }) << folderNotice;
        QTest::newRow("a link named web") << GallerySetup([](TGallerySettings&, const QString& f) {
            QDir(f).mkdir("elsewhere");
            QFile::link(f + "/elsewhere", f + "/web");
        }) << folderNotice;
        QTest::newRow("the user's photo under a copy's name")
            << GallerySetup([](TGallerySettings&, const QString& f) {
                   QDir(f).mkdir("web");
                   WriteAll(f + "/web/a.jpg", EncodeJpeg(Asymmetric(20, 20)));
               })
            << copyNotice;
        QTest::newRow("a folder under a copy's name")
            << GallerySetup(
                   [](TGallerySettings&, const QString& f) { QDir(f).mkpath("web/a.jpg"); })
            << copyNotice;
    }
    void usersFilesAreRefused() {
        QFETCH(GallerySetup, setup);
        QFETCH(QString, notice);
        WebRun run;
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

    // Pictures that cannot be read keep their originals on their pages; the run goes on and
    // its closing question names them.
    void unreadablePictures() {
        WebRun run;
        run.settings.MakeWebCopies = true;
        const QByteArray good = EncodeJpeg(Asymmetric(300, 200));
        run.Picture("empty.jpg", {});
        run.Picture("good.jpg", good);
        run.Picture("half.jpg", good.left(good.size() / 2));
        run.Picture("text.jpg", "just some text, not a picture");
        run.Run();
        QCOMPARE(Files(run.Path("web")), QStringList{"good.jpg"});
        QVERIFY(ReadAll(run.Path("foto.html")).contains("src=\"empty.jpg\""));
        QVERIFY(ReadAll(run.Path("01.html")).contains("src=\"web/good.jpg\""));
        QVERIFY(ReadAll(run.Path("02.html")).contains("src=\"half.jpg\""));
        QVERIFY(ReadAll(run.Path("03.html")).contains("src=\"text.jpg\""));
        QCOMPARE(run.host.calls.last(),
                 "ask Файлы успешно обработаны! Эти фотографии не удалось прочитать, их страницы "
                 "показывают оригиналы: empty.jpg, half.jpg, text.jpg\n" +
                     Question.mid(QString("ask Файлы успешно обработаны! ").size()));
    }

    // With the option off, photos with coordinates make the run ask first; No writes nothing.
    void locationQuestion_data() {
        QTest::addColumn<bool>("copies");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("located");
        QTest::addColumn<QString>("question");
        const QString two = "ask Tessellon В 2 фотографиях есть координаты места съёмки, они "
                            "будут опубликованы вместе с галереей. Продолжить?\n\nb.jpg, d.jpg";
        QTest::newRow("Нет") << false << false << 2 << two;
        QTest::newRow("Да") << false << true << 2 << two;
        QTest::newRow("one photo")
            << false << false << 1
            << "ask Tessellon В 1 фотографии есть координаты места съёмки, они будут "
               "опубликованы вместе с галереей. Продолжить?\n\nb.jpg";
        QTest::newRow("seven photos")
            << false << false << 7
            << "ask Tessellon В 7 фотографиях есть координаты места съёмки, они будут "
               "опубликованы вместе с галереей. Продолжить?\n\nb.jpg, d.jpg, e.jpg, f.jpg, "
               "g.jpg и ещё 2";
        QTest::newRow("copies leave the coordinates out") << true << false << 2 << QString();
    }
    void locationQuestion() {
        QFETCH(bool, copies);
        QFETCH(bool, answer);
        QFETCH(int, located);
        QFETCH(QString, question);
        WebRun run;
        run.settings.MakeWebCopies = copies;
        run.host.answer = answer;
        JpegOptions withGps, withoutGps;
        withGps.exif = ExifBlock(1, true);
        withoutGps.exif = ExifBlock(6, false);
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
        if (!answer) {
            QCOMPARE(run.host.calls.size(), 1);
            QCOMPARE(Files(run.dir.path()), before);
        } else {
            QVERIFY(QFileInfo::exists(run.Path("foto.html")));
            QVERIFY(run.host.calls.contains(Question));
        }
    }

    // Leaving during the copies ends the run: the copies finished by then are whole, marked
    // and in place, nothing unfinished is left, and no page is written.
    void stopDuringCopies() {
        WebRun run;
        run.settings.MakeWebCopies = true;
        const QByteArray big = EncodeJpeg(Asymmetric(4000, 3000));
        for (int i = 0; i < 12; ++i)
            run.Picture(QString("p%1.jpg").arg(i), big);
        bool copying = false;
        run.host.onPump = [&] {
            copying = copying || run.host.calls.contains("show 24");
            if (copying && QDir(run.Path("web")).entryList(QDir::Files).size() >= 1)
                throw ERunStopped();
        };
        QVERIFY_THROWS_EXCEPTION(ERunStopped, run.Run());
        const QStringList made = QDir(run.Path("web")).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(!made.isEmpty());
        QVERIFY(made.size() < 12);
        for (const QString& name : made) {
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
            QCOMPARE(QImage::fromData(ReadAll(run.Path("web/" + name)), "JPEG").size(),
                     QSize(2048, 1536));
        }
        QVERIFY(!QFileInfo::exists(run.Path("foto.html")));
    }
};

QTEST_GUILESS_MAIN(TestWebCopies)
#include "tst_webcopies.moc"
