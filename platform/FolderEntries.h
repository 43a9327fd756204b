// Reads one folder's visible entries of one kind straight from readdir, trusting d_type and
// asking stat only for links and file systems that do not fill it in: fast on huge folders.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

enum class EntryKind { File, Folder };

// Names (no path) of the entries of folder that are regular files or folders (a link counts
// as what it points to; a broken link as neither) and whose names accept() takes. Hidden
// names (leading ".") are never returned. The order is the file system's. Throws
// PlatformError when the folder cannot be listed.
QStringList VisibleEntries(const QString& folder, EntryKind kind,
                           const std::function<bool(const QString&)>& accept);
