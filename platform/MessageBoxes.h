// The program's message boxes: the notice, the yes/no question and the general error report,
// all captioned with the application's name, plus a hook that lets tests answer them.
#pragma once

#include <QList>
#include <QString>

class QWidget;

// A modal box with the application's name as caption, text, one OK button and no icon.
void ShowNotice(QWidget* parent, const QString& text);
// What answering "Да" does. Harmless: it opens or shows something; Enter answers "Да" and the
// box has no icon. Irreversible: it publishes or deletes something; Enter (and Escape) answer
// "Нет", which has the focus, and the box carries a warning icon.
enum class YesDoes { Harmless, Irreversible };
// A modal box with Yes and No; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text, const QString& caption, YesDoes yes);
// The general error report: the application's name as caption, a stop icon, one OK button
// and WithFullStop(message).
void ShowErrorReport(QWidget* parent, const QString& message);
// message with "." added when its last character sorts above "."; "x." and "x!" stay.
QString WithFullStop(const QString& message);

// While enabled, no box is shown: each call is recorded, and AskYesNo takes the next queued
// answer. A question with no answer queued is a forgotten answer in a test: it ends the
// program with a fatal message rather than guess. Kinds: "notice", "question", "error".
namespace MessageBoxHook {
struct Shown {
    QString kind;
    QString caption;
    QString text;
    YesDoes yes = YesDoes::Harmless; // for a question
};
// Switching on or off also forgets recorded boxes and queued answers.
void Enable(bool on);
void AnswerNext(bool yes);
QList<Shown> TakeShown();
} // namespace MessageBoxHook
