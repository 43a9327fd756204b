// A one-letter scheme is never taken: it would be a drive letter, not a web address. The
// hook's state is the only mutable global here and exists for tests alone.
#include "platform/DesktopOpen.h"

#include <QDesktopServices>
#include <QFileInfo>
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
