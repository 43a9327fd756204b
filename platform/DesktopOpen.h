// Opening a file or a web address with the desktop's default handler, the way the old shell's
// "Open" verb did; the caller learns whether a program took it.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// A text starting with a scheme of two or more letters ("https:", "mailto:") opens as a web
// address, unless a file of that name exists; anything else is a file, made absolute against
// the process's current folder. False when no program could be started to open it.
bool OpenWithDesktop(const QString& fileOrUrl);

// While capturing, nothing is opened: the URL that would have been opened is recorded.
namespace DesktopOpenHook {
// Switching on or off also forgets recorded URLs. While capturing, OpenWithDesktop reports
// opens (a desktop without a program for the URL when false).
void Capture(bool on, bool opens = true);
QList<QUrl> TakeOpened();
} // namespace DesktopOpenHook
