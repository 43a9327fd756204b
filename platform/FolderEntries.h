// Reads one folder's visible entries of one kind straight from readdir, trusting d_type and
// asking stat only for links and file systems that do not fill it in: fast on huge folders.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

enum class EntryKind { File, Folder };

// One entry as the folder holds it: its exact bytes, and the same bytes decoded for showing
// and matching (a byte that is not UTF-8 shows as U+FFFD there).
struct FolderEntry {
    QByteArray bytes;
    QString text;
};
// Moved by memcpy when a list of them grows, as its two members are.
Q_DECLARE_TYPEINFO(FolderEntry, Q_RELOCATABLE_TYPE);

// Names (no path) of the entries of folder that are regular files or folders (a link counts
// as what it points to; a broken link as neither) and whose names accept() takes. Hidden
// names (leading ".") are never returned. The order is the file system's. Throws
// PlatformError when the folder cannot be listed. folder is the path's exact bytes.
QList<FolderEntry> VisibleEntryBytes(const QByteArray& folder, EntryKind kind,
                                     const std::function<bool(const QString&)>& accept);
// The same for a folder given as text (QFile::encodeName of it).
QList<FolderEntry> VisibleEntryBytes(const QString& folder, EntryKind kind,
                                     const std::function<bool(const QString&)>& accept);
