// A one-letter scheme is never taken: it would be a drive letter, not a web address. The
// hook's state is the only mutable global here and exists for tests alone.
#include "platform/DesktopOpen.h"

#include "platform/FolderPath.h"
#include "platform/MessageBoxes.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

// While capturing is set, all three open functions record into opened instead of launching
// anything, and they report opens as the outcome.
struct HookState {
    bool capturing = false;
    bool opens = true;
    QList<QUrl> opened;
};

HookState& Hook() {
    static HookState state;
    return state;
}

// "file://" and the path's bytes percent-encoded: ASCII whatever the name's bytes.
QByteArray FileUrl(const QByteArray& absolutePath) {
    return "file://" + absolutePath.toPercentEncoding("/");
}

bool IsWebAddress(const QString& text) {
    // The letter must be followed by at least one more character before the colon, so "C:" fails
    // and "https:" matches. A file that exists under the text still wins.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch() && !QFileInfo::exists(text);
}

} // namespace

bool OpenWithDesktop(const QString& fileOrUrl) {
    const QUrl url = IsWebAddress(fileOrUrl)
                         ? QUrl(fileOrUrl)
                         : QUrl::fromLocalFile(QFileInfo(fileOrUrl).absoluteFilePath());
    if (Hook().capturing) {
        Hook().opened.append(url);
        return Hook().opens;
    }
    return QDesktopServices::openUrl(url);
}

void DesktopOpenHook::Capture(bool on, bool opens) {
    // The whole state is replaced, which also drops URLs recorded before.
    Hook() = HookState{on, opens, {}};
}

QList<QUrl> DesktopOpenHook::TakeOpened() {
    // Hands back the recorded list and leaves an empty one behind.
    return std::exchange(Hook().opened, {});
}

void OpenFileWithDesktop(const QByteArray& absolutePath, QObject* context,
                         std::function<void()> failed) {
    const QByteArray encoded = FileUrl(absolutePath);
    const QUrl url = QUrl::fromEncoded(encoded);
    if (Hook().capturing) {
        Hook().opened.append(url);
        if (!Hook().opens)
            QMetaObject::invokeMethod(context, std::move(failed), Qt::QueuedConnection);
        return;
    }
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Without xdg-open, QDesktopServices' immediate answer decides whether failed is queued.
    if (launcher.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            QMetaObject::invokeMethod(context, std::move(failed), Qt::QueuedConnection);
        return;
    }
    // The launcher may wait until the browser it starts is closed, so it is watched, not waited
    // for. It has no parent: one still running when the program ends is left to run, not
    // killed with the browser it started.
    auto* process = new QProcess;
    process->setProgram(launcher);
    process->setArguments({QString::fromLatin1(encoded)}); // ASCII whatever the name's bytes
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // With context as receiver, both handlers run in context's thread and only while context
    // exists.
    QObject::connect(process, &QProcess::finished, context,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // A crash or a nonzero exit counts as no program having taken the file.
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                     });
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [process, failed](QProcess::ProcessError error) {
                         // Only FailedToStart is handled here, since Qt emits finished after the
                         // other errors, and finished then deletes the process.
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         failed();
                     });
    process->start();
}

void OpenPageWithDesktop(const QByteArray& absolutePath, QWidget* parent, const QString& whatPage) {
    // The lambda holds its own copies of the path and the text, because it may run long after this
    // call has returned.
    OpenFileWithDesktop(absolutePath, parent, [parent, absolutePath, whatPage] {
        ShowNotice(parent, QString("%1\n%2\n%3")
                               .arg(QString::fromUtf8(NoPageViewerNotice), whatPage,
                                    ReadablePath(absolutePath)));
    });
}

bool OpenFileFromTerminal(const QByteArray& absolutePath) {
    const QByteArray encoded = FileUrl(absolutePath);
    if (Hook().capturing) {
        Hook().opened.append(QUrl::fromEncoded(encoded));
        return Hook().opens;
    }
    // A variable counts only when it is present and non-empty.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    const bool display = set("DISPLAY") || set("WAYLAND_DISPLAY");
    if (!display && !(::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)))
        return false;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // The launcher gets the signals a program started from a shell has, whatever this one
    // blocks or handles.
    sigset_t none;
    sigset_t stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // An empty mask unblocks every signal in the launcher. SIGINT and SIGTERM are reset to their
    // defaults even if this program ignores them.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    if (display) {
        // With a display, the launcher gets a new session, and its standard streams go to
        // /dev/null, detaching it from the terminal.
        flags |= POSIX_SPAWN_SETSID;
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    char program[] = "xdg-open";
    QByteArray argument = encoded;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = -1;
    // The launcher is looked up in PATH. A nonzero return means it could not be started.
    const int failed = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return false;

    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + 3s;
    for (;;) {
        int status = 0;
        // With a display, WNOHANG polls and the deadline applies. Without one, waitpid blocks
        // until the foreground launcher, and any text browser it runs, has ended.
        const pid_t ended = ::waitpid(pid, &status, display ? WNOHANG : 0);
        if (ended == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // EINTR only retries. Any other error gives false.
        if (ended < 0 && errno != EINTR)
            return false;
        if (display) {
            // A launcher still running after three seconds is taken to have started a browser.
            if (std::chrono::steady_clock::now() >= giveUp)
                return true;
            // Polling every 20 ms gives about 150 polls before the deadline.
            std::this_thread::sleep_for(20ms);
        }
    }
}
