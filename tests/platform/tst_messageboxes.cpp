// The message boxes as the user sees them, their test hook, and the general error report
// that the application object shows for a failure escaping an event handler.
#include "platform/ErrorReportingApplication.h"
#include "platform/MessageBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Registering YesDoes as a metatype lets it be a column type for QTest::addColumn and QFETCH in
// keysAnswerAsTheQuestionIsWeighty.
Q_DECLARE_METATYPE(YesDoes)

namespace {

// Throws from its click handler what the test tells it to.
class FailingWidget : public QWidget {
public:
    // Must be set before the widget receives a press, because mousePressEvent calls it with no
    // check; escapedFailureIsReported assigns it from the current data row.
    std::function<void()> fail;

protected:
    // The exception leaves the event handler, so it travels out through the application object's
    // event delivery, and the press is never accepted.
    void mousePressEvent(QMouseEvent*) override { fail(); }
};

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void withFullStop_data();
    void withFullStop();
    void realBoxes_data();
    void realBoxes();
    void keysAnswerAsTheQuestionIsWeighty_data();
    void keysAnswerAsTheQuestionIsWeighty();
    void hookRecordsAndAnswers();
    void unansweredQuestionEndsTheTest();
    void escapedFailureIsReported_data();
    void escapedFailureIsReported();
};

// Runs after every test function, so a test that left the hook on cannot turn the next test's real
// boxes into recorded ones.
void TestMessageBoxes::cleanup() {
    MessageBoxHook::Enable(false);
}

// Only the letter, digit and Cyrillic rows gain a full stop; text already ending in '.', '!', a
// closing quote or a blank is kept as given, and the empty string stays empty.
void TestMessageBoxes::withFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Disk full"
                            << "Disk full.";
    QTest::newRow("full stop") << "Disk full."
                               << "Disk full.";
    QTest::newRow("exclamation mark") << "Stop!"
                                      << "Stop!";
    QTest::newRow("digit sorts above") << "I/O error 103"
                                       << "I/O error 103.";
    QTest::newRow("closing quote sorts below") << "Cannot open \"a\""
                                               << "Cannot open \"a\"";
    QTest::newRow("cyrillic") << "Ошибка"
                              << "Ошибка.";
    QTest::newRow("blank sorts below") << "end "
                                       << "end ";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMessageBoxes::withFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(WithFullStop(message), shown);
}

// Icon and buttons are stored as int so they compare directly with what the open box reports;
// "press" is the button label to click, with any '&' mnemonic removed.
void TestMessageBoxes::realBoxes_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("buttons");
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    QTest::newRow("notice") << "notice"
                            << "OK" << int(QMessageBox::NoIcon) << "Tessellon"
                            << "<b>Выбранная директория пуста!</b>" << int(QMessageBox::Ok);
    QTest::newRow("question, Yes") << "question"
                                   << "Yes" << int(QMessageBox::NoIcon) << "Вопрос"
                                   << "Просмотреть результат ?" << yesNo;
    QTest::newRow("question, No") << "question"
                                  << "No" << int(QMessageBox::NoIcon) << "Вопрос"
                                  << "Просмотреть результат ?" << yesNo;
    QTest::newRow("error report") << "error"
                                  << "OK" << int(QMessageBox::Critical) << "Tessellon"
                                  << "Disk full." << int(QMessageBox::Ok);
}

void TestMessageBoxes::realBoxes() {
    QFETCH(QString, kind);
    QFETCH(QString, press);
    QFETCH(int, icon);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(int, buttons);

    // Read the box while it is open, then press its button; checked once the box is gone,
    // so a failed check can never leave a modal box waiting.
    struct Seen {
        bool box = false;
        int icon = -1, buttons = 0;
        QString caption, text;
        Qt::TextFormat format = Qt::AutoText;
    } seen;
    // A zero-delay timer fires only when an event loop runs, which here is the loop the modal box
    // spins while the call below waits for an answer.
    QTimer::singleShot(0, this, [&] {
        // If no message box is the active modal widget, seen.box stays false and the QVERIFY below
        // fails.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {true,        int(box->icon()), int(box->standardButtons()), box->windowTitle(),
                box->text(), box->textFormat()};
        // Qt labels can carry '&' mnemonics, so these are stripped before comparing; if no label
        // matches, done(0) closes the box so the call returns and the checks fail instead of
        // hanging.
        for (QAbstractButton* button : box->buttons())
            if (button->text().remove('&') == press)
                return button->click();
        box->done(0);
    });
    if (kind == "notice") {
        ShowNotice(nullptr, text);
    } else if (kind == "question") {
        // AskYesNo must return true only when the Yes button was clicked.
        QCOMPARE(AskYesNo(nullptr, text, caption, YesDoes::Harmless), press == "Yes");
    } else {
        // The text is passed without a full stop, and the row expects "Disk full.", so the error
        // report adds it.
        ShowErrorReport(nullptr, "Disk full");
    }
    QVERIFY(seen.box);
    QCOMPARE(seen.icon, icon);
    QCOMPARE(seen.caption, caption);
    QCOMPARE(seen.text, text);
    // Every kind must show plain text, so markup such as the notice row's <b> tags appears
    // literally rather than as formatting.
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.buttons, buttons);
}

// A question whose "Да" publishes or deletes is answered "Нет" by a key pressed by habit, and
// says by its icon that it matters; one whose "Да" only opens something keeps "Да" on Enter.
// The key goes where a real one would: to the button that has the focus.
void TestMessageBoxes::keysAnswerAsTheQuestionIsWeighty_data() {
    QTest::addColumn<YesDoes>("yes");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("icon");
    // The button that should have the focus, and also be the default when the key is not Escape.
    QTest::addColumn<int>("focused");
    QTest::addColumn<bool>("answer");
    // An irreversible Yes must raise a Warning icon; a harmless one shows none.
    const int harmless = QMessageBox::NoIcon, warning = QMessageBox::Warning;
    const int yesButton = QMessageBox::Yes, noButton = QMessageBox::No;
    QTest::newRow("opens, Enter") << YesDoes::Harmless << int(Qt::Key_Return) << harmless
                                  << yesButton << true;
    QTest::newRow("opens, keypad Enter")
        << YesDoes::Harmless << int(Qt::Key_Enter) << harmless << yesButton << true;
    QTest::newRow("opens, Escape")
        << YesDoes::Harmless << int(Qt::Key_Escape) << harmless << yesButton << false;
    QTest::newRow("deletes, Enter")
        << YesDoes::Irreversible << int(Qt::Key_Return) << warning << noButton << false;
    QTest::newRow("deletes, keypad Enter")
        << YesDoes::Irreversible << int(Qt::Key_Enter) << warning << noButton << false;
    QTest::newRow("deletes, Space")
        << YesDoes::Irreversible << int(Qt::Key_Space) << warning << noButton << false;
    QTest::newRow("deletes, Escape")
        << YesDoes::Irreversible << int(Qt::Key_Escape) << warning << noButton << false;
}

void TestMessageBoxes::keysAnswerAsTheQuestionIsWeighty() {
    QFETCH(YesDoes, yes);
    QFETCH(int, key);
    QFETCH(int, icon);
    QFETCH(int, focused);
    QFETCH(bool, answer);
    struct Seen {
        bool box = false;
        int icon = -1, focused = QMessageBox::NoButton, defaultButton = QMessageBox::NoButton;
    } seen;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.box = true;
        seen.icon = int(box->icon());
        // Both buttons are checked; a field stays NoButton when neither button holds the focus or
        // is the default.
        for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
            if (box->focusWidget() == box->button(button))
                seen.focused = button;
            if (box->defaultButton() == box->button(button))
                seen.defaultButton = button;
        }
        // With nothing focused, the key goes to the box itself, as a real key press would.
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(target, Qt::Key(key));
        // Clearing seen.box makes QVERIFY2 report the unanswered question, and done(0) ends the
        // modal loop so the test cannot hang.
        if (box->isVisible()) { // a key that answered nothing must not leave the box open
            seen.box = false;
            box->done(0);
        }
    });
    const bool said = AskYesNo(nullptr, "Удалить 6 страниц галереи?", "Удаление галереи", yes);
    QVERIFY2(seen.box, "the key did not answer the question");
    QCOMPARE(seen.icon, icon);
    QCOMPARE(seen.focused, focused);
    // Escape rows check only the focus and the answer, not which button is the default.
    if (key != Qt::Key_Escape)
        QCOMPARE(seen.defaultButton, focused);
    // Escape answers No in both the harmless and the irreversible rows.
    QCOMPARE(said, answer);
}

void TestMessageBoxes::hookRecordsAndAnswers() {
    // With the hook on, boxes are recorded instead of shown, and queued answers are used in order:
    // the first question gets false, the second true.
    MessageBoxHook::Enable(true);
    MessageBoxHook::AnswerNext(false);
    MessageBoxHook::AnswerNext(true);
    // A notice uses no queued answer, so Q1 still gets the first queued false.
    ShowNotice(nullptr, "Выбранная директория пуста!");
    QCOMPARE(AskYesNo(nullptr, "Q1", "C", YesDoes::Harmless), false);
    QCOMPARE(AskYesNo(nullptr, "Q2", "C", YesDoes::Irreversible), true);
    ShowErrorReport(nullptr, "Disk full");

    // TakeShown returns the records in the order shown and empties the record, as the isEmpty
    // check below confirms.
    const QList<MessageBoxHook::Shown> shown = MessageBoxHook::TakeShown();
    QCOMPARE(shown.size(), 4);
    QCOMPARE(shown[0].kind, "notice");
    QCOMPARE(shown[0].caption, "Tessellon");
    QCOMPARE(shown[0].text, "Выбранная директория пуста!");
    QCOMPARE(shown[2].kind, "question");
    QCOMPARE(shown[2].caption, "C");
    QCOMPARE(shown[2].text, "Q2");
    QCOMPARE(shown[1].yes, YesDoes::Harmless);
    QCOMPARE(shown[2].yes, YesDoes::Irreversible);
    QCOMPARE(shown[3].kind, "error");
    // The recorded error text gains its full stop even when no real box is shown.
    QCOMPARE(shown[3].text, "Disk full.");
    QVERIFY(MessageBoxHook::TakeShown().isEmpty());

    MessageBoxHook::AnswerNext(false);
    // Enabling again discards the queued false, so the next question gets the true queued after
    // it.
    MessageBoxHook::Enable(true); // starts afresh: the queued No is gone
    MessageBoxHook::AnswerNext(true);
    QCOMPARE(AskYesNo(nullptr, "Q", "C", YesDoes::Harmless), true);
}

void TestMessageBoxes::unansweredQuestionEndsTheTest() {
    // In a child, so that the fatal end can be watched from here.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(STDERR_FILENO); // the fatal message is expected, not news
        MessageBoxHook::Enable(true);
        // With no queued answer this must abort; _exit(0) is reached only if it does not, and the
        // exit status then fails the check below.
        AskYesNo(nullptr, "Forgotten?", "C", YesDoes::Harmless);
        ::_exit(0);
    }
    int status = 0;
    // The child must be reaped and must have died from SIGABRT, not exited normally.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT,
             "a question with no answer queued must end the program");
}

void TestMessageBoxes::escapedFailureIsReported_data() {
    QTest::addColumn<std::function<void()>>("fail");
    QTest::addColumn<QString>("report");
    QTest::newRow("std::exception")
        << std::function<void()>([] { throw std::runtime_error("Ошибка записи 101"); })
        << "Ошибка записи 101.";
    QTest::newRow("anything else")
        << std::function<void()>([] { throw 42; }) << "An unknown error occurred.";
}

void TestMessageBoxes::escapedFailureIsReported() {
    QFETCH(std::function<void()>, fail);
    QFETCH(QString, report);
    // With the hook on, the error report is recorded rather than opened as a modal box, which
    // would block the simulated clicks.
    MessageBoxHook::Enable(true);
    FailingWidget widget;
    widget.fail = fail;
    widget.resize(50, 50);
    widget.show();
    // Simulated mouse events need the window to be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    // Twice: the program goes on after the first report.
    for (int round = 0; round < 2; ++round) {
        // The thrown press is never accepted, so QTest warns on every press; each ignoreMessage
        // covers one warning, which is why it is set inside the loop.
        QTest::ignoreMessage(QtWarningMsg,
                             "Mouse event \"MousePress\" not accepted by receiving widget");
        QTest::mousePress(&widget, Qt::LeftButton);
        QTest::mouseRelease(&widget, Qt::LeftButton);
        // Each press must produce exactly one report, and the second round proves the application
        // keeps running after the first.
        const QList<MessageBoxHook::Shown> shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, "error");
        QCOMPARE(shown[0].caption, "Tessellon");
        QCOMPARE(shown[0].text, report);
    }
}

int main(int argc, char** argv) {
    // ErrorReportingApplication is what turns an escaped exception into the report; the name set
    // below matches the "Tessellon" caption the tests expect.
    ErrorReportingApplication app(argc, argv);
    app.setApplicationName("Tessellon");
    TestMessageBoxes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messageboxes.moc"
