// Texts are shown as plain text: a notice that holds markup must read as typed. The hook's
// state is the only mutable global here and exists for tests alone.
#include "platform/MessageBoxes.h"

#include "platform/SpokenMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QQueue>
#include <utility>

namespace {

// Shared by every box function and the test hook: boxes are recorded in call order, and answers
// are taken first in, first out.
struct HookState {
    bool enabled = false;
    QQueue<bool> answers;
    QList<MessageBoxHook::Shown> shown;
};

HookState& Hook() {
    static HookState state;
    return state;
}

// True when the box was recorded instead of shown, and callers show it only on false; notices and
// errors keep the Harmless default.
bool Record(const QString& kind, const QString& caption, const QString& text,
            YesDoes yes = YesDoes::Harmless) {
    if (!Hook().enabled)
        return false;
    Hook().shown.append({kind, caption, text, yes});
    return true;
}

// Returns the button that ended the box; with NoButton, the box keeps the default QMessageBox
// picks.
QMessageBox::StandardButton
Show(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
     QMessageBox::StandardButtons buttons,
     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    SpokenMessageBox box(icon, caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton); // also takes the focus
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

void ShowNotice(QWidget* parent, const QString& text) {
    const QString caption = QApplication::applicationName();
    if (!Record(QStringLiteral("notice"), caption, text))
        Show(parent, QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& caption, YesDoes yes) {
    if (Record(QStringLiteral("question"), caption, text, yes)) {
        if (Hook().answers.isEmpty())
            qFatal("A question was asked with no answer queued: %s", qPrintable(text));
        return Hook().answers.dequeue();
    }
    // A key pressed by habit must never publish or delete.
    const bool irreversible = yes == YesDoes::Irreversible;
    // Irreversible: a Warning icon and No as default, so Enter returns false; Harmless: no icon
    // and Yes as default.
    return Show(parent, irreversible ? QMessageBox::Warning : QMessageBox::NoIcon, caption, text,
                QMessageBox::Yes | QMessageBox::No,
                irreversible ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

void ShowErrorReport(QWidget* parent, const QString& message) {
    const QString caption = QApplication::applicationName();
    const QString text = WithFullStop(message);
    if (!Record(QStringLiteral("error"), caption, text))
        Show(parent, QMessageBox::Critical, caption, text, QMessageBox::Ok);
}

QString WithFullStop(const QString& message) {
    // "Готово" ends above '.' and becomes "Готово."; "x!" ends in '!' (0x21), below '.' (0x2E),
    // and stays; an empty message stays empty.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void MessageBoxHook::Enable(bool on) {
    // The whole state is replaced, so a test starts without answers or records left from an
    // earlier one.
    Hook() = HookState{on, {}, {}};
}

void MessageBoxHook::AnswerNext(bool yes) {
    Hook().answers.enqueue(yes);
}

QList<MessageBoxHook::Shown> MessageBoxHook::TakeShown() {
    // Hands over the records and empties the list, so each call returns only boxes shown since the
    // previous call.
    return std::exchange(Hook().shown, {});
}
