// The folder stays open only inside VisibleEntryBytes; a unique_ptr closes it on every way out,
// including a throwing accept().
#include "platform/FolderEntries.h"

#include "platform/PlatformError.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Lists one folder with opendir and readdir, skipping names that start with a dot and keeping
// entries whose d_type is the wanted kind; links and entries of unknown type are first offered to
// accept() and then checked with fstatat, which follows links, against the folder's own
// descriptor. The text overload encodes its path and calls the byte one.
struct FolderCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool IsOfKind(mode_t mode, EntryKind kind) {
    return kind == EntryKind::File ? S_ISREG(mode) : S_ISDIR(mode);
}

} // namespace

QList<FolderEntry> VisibleEntryBytes(const QByteArray& folder, EntryKind kind,
                                     const std::function<bool(const QString&)>& accept) {
    const std::unique_ptr<DIR, FolderCloser> dir(opendir(folder.constData()));
    if (!dir)
        throw PlatformError::CannotOpenFolder(folder, errno);
    const int folderFd = dirfd(dir.get());

    QList<FolderEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure; only a changed errno tells them
        // apart.
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                throw PlatformError::CannotOpenFolder(folder, errno);
            break;
        }
        if (entry->d_name[0] == '.')
            continue;
        const unsigned char type = entry->d_type;
        const bool wanted = kind == EntryKind::File ? type == DT_REG : type == DT_DIR;
        const bool mustAsk = type == DT_LNK || type == DT_UNKNOWN;
        if (!wanted && !mustAsk)
            continue;
        QByteArray bytes(entry->d_name);
        QString name = QFile::decodeName(bytes);
        // accept() runs before fstatat, so names it rejects cost no stat call.
        if (!accept(name))
            continue;
        if (mustAsk) {
            struct stat info {};
            // A failing fstatat, such as for a broken link, drops the entry rather than throwing.
            if (fstatat(folderFd, entry->d_name, &info, 0) != 0 || !IsOfKind(info.st_mode, kind))
                continue;
        }
        entries.append({std::move(bytes), std::move(name)});
    }
    return entries;
}

QList<FolderEntry> VisibleEntryBytes(const QString& folder, EntryKind kind,
                                     const std::function<bool(const QString&)>& accept) {
    return VisibleEntryBytes(QFile::encodeName(folder), kind, accept);
}
