// Opening a file or a web address with the desktop's default handler, the way the old shell's
// "Open" verb did; the caller learns whether a program took it.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;
class QWidget;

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

// Opens the file at absolutePath, given as its exact bytes: a folder named in another code page
// than UTF-8 reaches the desktop percent-encoded, byte for byte. Returns at once; failed runs
// later, in context's thread, when no program took the file. Where xdg-open is the launcher, its
// outcome is what counts: it starts whether or not the desktop has a program for the file, and
// says which by its exit status.
void OpenFileWithDesktop(const QByteArray& absolutePath, QObject* context,
                         std::function<void()> failed);

// Said when no program takes a page: the user would see nothing happen and take whatever made
// the page for failed.
inline constexpr char NoPageViewerNotice[] = "Не найдена программа для просмотра HTML-файлов.";

// OpenFileWithDesktop for a page: when no program takes it, a notice over parent says
// NoPageViewerNotice and, on lines of their own, whatPage ("Галерея создана, её первая
// страница:") and where the page lies. The desktop's answer comes later, while the window goes
// on.
void OpenPageWithDesktop(const QByteArray& absolutePath, QWidget* parent, const QString& whatPage);

// For a program without windows: opens the file at absolutePath (its exact bytes) with
// xdg-open and tells whether a program took it. With a display (DISPLAY or WAYLAND_DISPLAY)
// the launcher runs in a session of its own, away from the terminal, and its answer is awaited
// for a few seconds: one still running then is taken to have started a browser. Without one,
// on a terminal, it runs in the foreground with the terminal, where a text browser may open the
// page; with neither, nothing can show the page and false is returned at once.
bool OpenFileFromTerminal(const QByteArray& absolutePath);
