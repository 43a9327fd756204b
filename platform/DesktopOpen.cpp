// A one-letter scheme is never taken: it would be a drive letter, not a web address. The
// hook's state is the only mutable global here and exists for tests alone.
#include "platform/DesktopOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <utility>

namespace {

struct HookState {
    bool capturing = false;
    bool opens = true;
    QList<QUrl> opened;
};

HookState& Hook() {
    static HookState state;
    return state;
}

bool IsWebAddress(const QString& text) {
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
    Hook() = HookState{on, opens, {}};
}

QList<QUrl> DesktopOpenHook::TakeOpened() {
    return std::exchange(Hook().opened, {});
}

void OpenFileWithDesktop(const QByteArray& absolutePath, QObject* context,
                         std::function<void()> failed) {
    const QByteArray encoded = "file://" + absolutePath.toPercentEncoding("/");
    const QUrl url = QUrl::fromEncoded(encoded);
    if (Hook().capturing) {
        Hook().opened.append(url);
        if (!Hook().opens)
            QMetaObject::invokeMethod(context, std::move(failed), Qt::QueuedConnection);
        return;
    }
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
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
    QObject::connect(process, &QProcess::finished, context,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                     });
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [process, failed](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         failed();
                     });
    process->start();
}
