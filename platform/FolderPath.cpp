// Names in old code pages are read through Qt's own decoders of Windows-1251 and DOS 866.
#include "platform/FolderPath.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsRussianLetter(char16_t c) {
    return (c >= u'А' && c <= u'я') || c == u'Ё' || c == u'ё';
}

// The bytes read in a single-byte code page; a byte the code page leaves undefined (0x98 of
// Windows-1251) shows as U+FFFD, not as the control character a decoder passes it through as.
QString Decode(const QByteArray& bytes, const char* codePage, int& russianLetters) {
    QStringDecoder decoder(codePage, QStringDecoder::Flag::Stateless);
    // A Qt built without ICU knows neither code page: the bytes then show as Latin-1.
    QString text = decoder.isValid() ? decoder.decode(bytes) : QString::fromLatin1(bytes);
    russianLetters = 0;
    for (QChar& c : text) {
        if (c.unicode() >= 0x80 && c.unicode() < 0xA0)
            c = QChar::ReplacementCharacter;
        russianLetters += IsRussianLetter(c.unicode()) ? 1 : 0;
    }
    return text;
}

} // namespace

QByteArray CurrentFolderPath() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return QByteArray(buffer.data());
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

QByteArray HomeFolderPath() {
    QByteArray home = qgetenv("HOME");
    if (home.isEmpty())
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
            home = entry->pw_dir;
    return home.isEmpty() ? QByteArray("/") : home;
}

QByteArray AbsoluteFolderPath(const QByteArray& path) {
    QByteArray full = path;
    if (!path.startsWith('/')) {
        const QByteArray current = CurrentFolderPath();
        if (!current.isEmpty())
            full = current + '/' + path;
    }
    QList<QByteArray> parts;
    for (const QByteArray& part : full.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == ".." && !parts.isEmpty() && parts.back() != "..")
            parts.removeLast();
        else if (part != ".." || !full.startsWith('/'))
            parts.append(part);
    }
    const QByteArray joined = parts.join('/');
    if (full.startsWith('/'))
        return '/' + joined;
    return joined.isEmpty() ? QByteArray(".") : joined;
}

QByteArray ParentFolderPath(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QString ReadableName(const QByteArray& name) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(name);
    if (!utf8.hasError())
        return text;
    int windowsLetters = 0;
    int dosLetters = 0;
    QString windows = Decode(name, "windows-1251", windowsLetters);
    QString dos = Decode(name, "IBM866", dosLetters);
    return dosLetters > windowsLetters ? dos : windows;
}

QString NearestTextPath(const QByteArray& path) {
    QByteArray folder = path;
    for (;;) {
        const QString text = QFile::decodeName(folder);
        if (QFile::encodeName(text) == folder || folder == "/")
            return text;
        folder = ParentFolderPath(folder);
    }
}

QString ReadablePath(const QByteArray& path) {
    QStringList parts;
    for (const QByteArray& part : path.split('/'))
        parts.append(ReadableName(part));
    return parts.join(u'/');
}
