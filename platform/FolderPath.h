// Folder paths as the file system holds them: bytes, made absolute and cleaned without a round
// trip through QString, and shown readably whatever code page their names were written in.
#pragma once

#include <QByteArray>
#include <QString>

// The process's current folder, or an empty array (errno set) when it cannot be told, e.g.
// when it has been removed.
QByteArray CurrentFolderPath();
// The user's home folder: $HOME, or the password database's entry when that is unset.
QByteArray HomeFolderPath();
// path made absolute against the current folder and cleaned like QDir::cleanPath ("." and ".."
// parts, doubled and trailing "/" removed; ".." above "/" stays at "/"); links are not resolved.
// A relative path stays relative when the current folder cannot be told.
QByteArray AbsoluteFolderPath(const QByteArray& path);
// The folder that holds the cleaned absolute path; "/" for "/" itself.
QByteArray ParentFolderPath(const QByteArray& path);

// The text a name shows. Valid UTF-8 is read as such (a name really spelt with U+FFFD shows it);
// other bytes are read as Windows-1251 or as DOS code page 866, whichever gives more Russian
// letters, Windows-1251 on a tie. Names from Russian archives and Windows shares then read
// as written; the shown text is never used to reach the file.
QString ReadableName(const QByteArray& name);
// ReadableName of each "/"-separated part, so each part is read on its own.
QString ReadablePath(const QByteArray& path);
// The nearest of path and the folders that hold it whose bytes a QString spells exactly, as
// that text: for Qt's own dialogs, which reach files only through text. A folder named in
// another code page would reach a different folder there (the one really named "����").
QString NearestTextPath(const QByteArray& path);
