// The folder of the gallery-removal table: pages of several runs beside what the user keeps
// there, and web copies made as the program marks them. Shared by the engine's table and the
// command line's test, which runs on the same folder.
#pragma once

#include "GalleryFixture.h"
#include "gallery/photos/WebCopyMark.h"
#include "gallery/run/GalleryRun.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <unistd.h>

namespace removal {

// A JPEG segment: marker, two bytes of length, content.
inline QByteArray Segment(unsigned char marker, const QByteArray& content) {
    const int length = content.size() + 2;
    QByteArray segment("\xFF");
    segment += char(marker);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    return segment + content;
}

// A JPEG of the given segments before its scan; after them a scan header, scan bytes (which
// may hold anything, markers' look-alikes too) and the end.
inline QByteArray JpegOf(const QList<QByteArray>& segments, const QByteArray& scan = "scan") {
    QByteArray jpeg("\xFF\xD8", 2);
    for (const QByteArray& segment : segments)
        jpeg += segment;
    jpeg += Segment(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    return jpeg + scan + QByteArray("\xFF\xD9", 2);
}

inline QByteArray Jfif() {
    return Segment(0xE0, QByteArray("JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
}

inline QByteArray Mark() {
    return Segment(0xFE, QByteArray(WebCopyComment.data(), qsizetype(WebCopyComment.size())));
}

// A web copy as the program makes it: the mark among the segments before the scan; largeExif
// puts 60 KB of camera data before it, fillBytes pads its marker as JPEG allows.
inline QByteArray MarkedCopy(const QByteArray& picture, bool largeExif = false,
                             bool fillBytes = false) {
    QList<QByteArray> segments{Jfif()};
    if (largeExif)
        segments << Segment(0xE1, "Exif" + QByteArray(60000, 'x'));
    segments << (fillBytes ? QByteArray("\xFF\xFF", 2) + Mark() : Mark());
    segments << Segment(0xDB, QByteArray(65, '\x01'));
    return JpegOf(segments, picture);
}

// What one row puts into the folder, and what a removal must then remove and keep.
struct Entry {
    QString row;
    // pics: the picture folder; elsewhere: a folder beside it.
    std::function<void(const QString& pics, const QString& elsewhere)> plant;
    QStringList removed;
    QStringList kept; // "name: reason"
    int copies = 0;   // web copies the question counts
    QString webName = "web";
    bool onCard = true;
    // Where a card finds names in any case, what differs; used when set.
    std::optional<QStringList> removedOnCard;
    std::optional<QStringList> keptOnCard;
    std::optional<int> copiesOnCard;
};

// Pages of three runs: four pictures with the style sheet site.css and "foto.html" first, an
// earlier run of two pictures with "album.html" first, and the first page "old.html" of a
// version that wrote no code-page line. Each is the program's own output.
inline void PlantRuns(const QString& pics) {
    KeepWorkingFolder keep;
    for (const QString name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        WriteAll(pics + "/" + name, JpegOf({Jfif()}, name.toLatin1()));
    WriteAll(pics + "/site.css", "body { margin: 0 }\n");
    RecordingHost host;
    TGallerySettings earlier;
    earlier.SourceFolder = QFile::encodeName(pics).toStdString();
    earlier.Pictures = {"a.jpg", "b.jpg"};
    earlier.FirstPageName = "album.html";
    BuildGallery(earlier, host);
    TGallerySettings latest = earlier;
    latest.Pictures = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    latest.FirstPageName = "foto.html";
    latest.StyleSheetPath = "site.css";
    BuildGallery(latest, host);
    WriteAll(pics + "/old.html", EarlierPage(false));
}

inline const QStringList RunPages{"01.html",    "02.html",   "03.html",
                                  "album.html", "foto.html", "old.html"};
inline const QString KeptStyleSheet = "site.css: файл стилей";

inline Entry Make(const QString& row,
                  std::function<void(const QString& pics, const QString& elsewhere)> plant,
                  const QStringList& removed, const QStringList& kept, int copies = 0) {
    Entry entry;
    entry.row = row;
    entry.plant = std::move(plant);
    entry.removed = removed;
    entry.kept = kept;
    entry.copies = copies;
    return entry;
}

inline QList<Entry> Entries() {
    const auto write = [](const QString& name, const QByteArray& bytes) {
        return [name, bytes](const QString& pics, const QString&) {
            QDir(pics).mkpath(QFileInfo(pics + "/" + name).path());
            WriteAll(pics + "/" + name, bytes);
        };
    };
    const auto copies = [](const QString& folder) {
        return [folder](const QString& pics, const QString&) {
            QDir(pics).mkdir(folder);
            WriteAll(pics + "/" + folder + "/IMG_1.jpg", MarkedCopy("one"));
            WriteAll(pics + "/" + folder + "/IMG_2.jpg", MarkedCopy("two", true, true));
        };
    };
    QList<Entry> entries;
    entries.append(Make("pages of three runs", [](const QString&, const QString&) {}, {}, {}));
    entries.append(
        Make("hand-written index.html",
             write("index.html", "<html><head><title>Мой альбом</title></head></html>\n"), {},
             {"index.html: не страница галереи"}));
    entries.append(Make("05.html, a note of the user's",
                        write("05.html", "Купить плёнку. Не забыть!\n"), {},
                        {"05.html: не страница галереи"}));
    entries.append(Make("an empty file named like a page", write("empty.html", ""), {},
                        {"empty.html: не страница галереи"}));
    entries.append(Make("a photo named x.html", write("x.html", JpegOf({Jfif()}, "a photo")), {},
                        {"x.html: фотография"}));
    Entry link = Make("a link to a page in another folder",
                      [](const QString& pics, const QString& elsewhere) {
                          WriteAll(elsewhere + "/page.html", EarlierPage());
                          QFile::link(elsewhere + "/page.html", pics + "/link.html");
                      },
                      {}, {"link.html: символическая ссылка"});
    link.onCard = false; // exFAT holds no links
    entries.append(link);
    Entry web = Make(
        "web/ with copies and a user's own files",
        [copies](const QString& pics, const QString& elsewhere) {
            copies("web")(pics, elsewhere);
            WriteAll(pics + "/web/mine.jpg", JpegOf({Jfif()}, "mine"));
            WriteAll(pics + "/web/edited.jpg",
                     JpegOf({Jfif(), Segment(0xFE, "Tessellon web copy, edited")}, "ed"));
            // The mark's bytes inside the scan are picture data, not a comment.
            WriteAll(pics + "/web/late.jpg", JpegOf({Jfif()}, "x" + Mark() + "y"));
            WriteAll(pics + "/web/notes.txt", "мои заметки\n");
        },
        {"web/IMG_1.jpg", "web/IMG_2.jpg"},
        {"web: в папке остались другие файлы", "web/edited.jpg: не веб-копия",
         "web/late.jpg: не веб-копия", "web/mine.jpg: не веб-копия", "web/notes.txt: не веб-копия"},
        2);
    entries.append(web);
    entries.append(Make("web/ with copies only", copies("web"),
                        {"web/IMG_1.jpg", "web/IMG_2.jpg", "web"}, {}, 2));
    Entry webLink = Make("web/ a link to a folder of copies",
                         [copies](const QString& pics, const QString& elsewhere) {
                             copies("copies")(elsewhere, elsewhere);
                             QFile::link(elsewhere + "/copies", pics + "/web");
                         },
                         {}, {"web: символическая ссылка"});
    webLink.onCard = false;
    entries.append(webLink);
    Entry capitals = Make("WEB/ in capitals", copies("WEB"), {}, {});
    capitals.webName = "WEB";
    capitals.removedOnCard = QStringList{"WEB/IMG_1.jpg", "WEB/IMG_2.jpg", "WEB"};
    capitals.keptOnCard = QStringList{};
    capitals.copiesOnCard = 2;
    entries.append(capitals);
    return entries;
}

} // namespace removal
