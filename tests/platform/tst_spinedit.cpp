// The spin edit driven by keys, clicks and the clipboard: what typing lets in, what pasting
// keeps, and the two moments when the text is brought into 1..99.
#include "platform/SpinEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// A Qt Test object whose slots QTest runs one by one, each `_data` slot filling the table its
// namesake reads row by row with QFETCH. Before every test, init builds a fresh window holding the
// spin edit and a plain line edit and gives the edit the focus; cleanup deletes the window again.
// Leave moves the focus to that line edit. That is the focus loss after which the tests expect the
// text to be brought into range, so any check of range handling calls it last.
class TestSpinEdit : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void typing_data();
    void typing();
    void enterIsRefused();
    void shortcutsWork();
    void valueOfText_data();
    void valueOfText();
    void pastedTextIsKept_data();
    void pastedTextIsKept();
    void focusLoss_data();
    void focusLoss();
    void contextMenuIsNoLeaving();
    void arrowSteps_data();
    void arrowSteps();

private:
    void Leave();

    // Owns both edits as its children, so cleanup's reset deletes them too, and spin_ and other_
    // are left pointing at freed widgets until the next init sets them.
    std::unique_ptr<QWidget> window_;
    SpinEdit* spin_ = nullptr;
    QLineEdit* other_ = nullptr;
};

void TestSpinEdit::init() {
    window_ = std::make_unique<QWidget>();
    spin_ = new SpinEdit(window_.get());
    other_ = new QLineEdit(window_.get());
    spin_->setGeometry(165, 39, 37, 22);
    other_->setGeometry(141, 69, 61, 21);
    window_->show();
    // Focus only takes hold in an active window, so without this wait hasFocus below could be
    // false.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    spin_->setFocus();
    QVERIFY(spin_->hasFocus());
}

void TestSpinEdit::cleanup() {
    window_.reset();
}

void TestSpinEdit::Leave() {
    other_->setFocus();
    QVERIFY(other_->hasFocus());
}

void TestSpinEdit::typing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    // The separator comes from the default locale, so the row types the character this machine
    // would use.
    const QString point = QLocale().decimalPoint();
    QTest::newRow("digits") << "150"
                            << "150"; // not brought into range while focused
    QTest::newRow("letters refused") << "1a2b"
                                     << "12";
    QTest::newRow("signs") << "+-5"
                           << "+-5";
    QTest::newRow("decimal separator") << "1" + point + "5"
                                       << "1" + point + "5";
    QTest::newRow("blank refused") << " 7"
                                   << "7";
    // Typing refuses '$' and 'F' even though Value reads "$1F" as hexadecimal when it is set or
    // pasted.
    QTest::newRow("hex prefix refused") << "$1F"
                                        << "1";
}

void TestSpinEdit::typing() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QTest::keyClicks(spin_, typed);
    QCOMPARE(spin_->text(), text);
}

void TestSpinEdit::enterIsRefused() {
    QSignalSpy returned(spin_, &QLineEdit::returnPressed);
    QTest::keyClicks(spin_, "12");
    QTest::keyClick(spin_, Qt::Key_Return);
    QTest::keyClick(spin_, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(spin_->text(), "12");
    QCOMPARE(returned.count(), 0);
}

// Trace: "123", Backspace gives "12", Home moves to the start, Delete gives "2"; then Ctrl+A
// selects all and 7 replaces it.
void TestSpinEdit::shortcutsWork() {
    QTest::keyClicks(spin_, "123");
    QTest::keyClick(spin_, Qt::Key_Backspace);
    QTest::keyClick(spin_, Qt::Key_Home);
    QTest::keyClick(spin_, Qt::Key_Delete);
    QCOMPARE(spin_->text(), "2");
    QTest::keyClick(spin_, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(spin_, Qt::Key_7);
    QCOMPARE(spin_->text(), "7");
}

// The one rule by which the text is read: the window's strip row length comes from Value().
void TestSpinEdit::valueOfText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // Value is not clamped (150, 0 and -5 come back as they are), and any text that is not wholly
    // one 32-bit number reads as 1.
    QTest::newRow("default") << "10" << 10;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("lone minus") << "-" << 1;
    QTest::newRow("above the range, unchanged") << "150" << 150;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("leading blanks and plus") << "  +7" << 7;
    QTest::newRow("dollar hex") << "$1A" << 26;
    QTest::newRow("0x hex") << "0x10" << 16;
    QTest::newRow("trailing blank") << "7 " << 1;
    QTest::newRow("decimal separator") << "1.5" << 1;
    QTest::newRow("letters") << "abc" << 1;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0663") << 1;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    QTest::newRow("too large") << "2147483648" << 1;
    // Written as a difference because the literal 2147483648 does not fit in int.
    QTest::newRow("lowest") << "-2147483648" << -2147483647 - 1;
    QTest::newRow("below the lowest") << "-2147483649" << 1;
    QTest::newRow("prefix only") << "$" << 1;
}

void TestSpinEdit::valueOfText() {
    QFETCH(QString, text);
    QFETCH(int, value);
    // setText skips the typing filter, so any string reaches Value.
    spin_->setText(text);
    QCOMPARE(spin_->Value(), value);
}

void TestSpinEdit::pastedTextIsKept_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("afterLeaving");
    QTest::addColumn<int>("value");
    // Pasting keeps text that typing would refuse; leaving then changes it only when Value is a
    // number outside 1..99, so "0xFF" (255) becomes "99", while "abc" and the 32-bit overflow both
    // read 1 and stay.
    QTest::newRow("no number") << "abc"
                               << "abc" << 1;
    QTest::newRow("hexadecimal") << " $1F"
                                 << " $1F" << 31;
    QTest::newRow("hexadecimal too large") << "0xFF"
                                           << "99" << 255;
    QTest::newRow("too large for 32 bits") << "99999999999"
                                           << "99999999999" << 1;
}

void TestSpinEdit::pastedTextIsKept() {
    QFETCH(QString, pasted);
    QFETCH(QString, afterLeaving);
    QFETCH(int, value);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(spin_, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(spin_->text(), pasted);
    QCOMPARE(spin_->Value(), value);
    Leave();
    QCOMPARE(spin_->text(), afterLeaving);
}

void TestSpinEdit::focusLoss_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("afterLeaving");
    // A number in range keeps its spelling ("+05"); text that is not a number stays. "  300" reads
    // as 300 and becomes "99", but "300 " is no number and is left alone.
    QTest::newRow("above the maximum") << "150"
                                       << "99";
    QTest::newRow("zero") << "0"
                          << "1";
    QTest::newRow("negative") << "-7"
                              << "1";
    QTest::newRow("lowest 32-bit number") << "-2147483648"
                                          << "1";
    QTest::newRow("in range, kept as typed") << "+05"
                                             << "+05";
    QTest::newRow("no number") << "abc"
                               << "abc";
    QTest::newRow("lone sign") << "-"
                               << "-";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks then number") << "  300"
                                        << "99";
    QTest::newRow("trailing blank") << "300 "
                                    << "300 ";
}

void TestSpinEdit::focusLoss() {
    QFETCH(QString, text);
    QFETCH(QString, afterLeaving);
    spin_->setText(text);
    // Confirms setText itself changed nothing while the edit has the focus.
    QCOMPARE(spin_->text(), text);
    Leave();
    QCOMPARE(spin_->text(), afterLeaving);
}

void TestSpinEdit::contextMenuIsNoLeaving() {
    // The menu takes the focus from the edit; that must not bring the text into range.
    spin_->setText("150");
    const QPoint inside = spin_->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, inside, spin_->mapToGlobal(inside));
    QApplication::sendEvent(spin_, &event);
    // QTRY_VERIFY polls, because the popup may appear only after events are processed.
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(spin_->text(), QString("150"));
    // Closing the menu gives the focus back; the text must still be "150", and only Leave below
    // brings it to "99".
    QApplication::activePopupWidget()->close();
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(spin_->text(), QString("150"));
    Leave();
    QCOMPARE(spin_->text(), QString("99"));
}

void TestSpinEdit::arrowSteps_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("afterUp");
    QTest::addColumn<QString>("afterDown");
    // A step starts from Value and the result stays within 1..99, so empty or unreadable text (1)
    // goes up to 2 and down stays 1; "150" and "-5" both land on the nearest bound; "$10" (16) is
    // written back in decimal.
    QTest::newRow("empty") << ""
                           << "2"
                           << "1";
    QTest::newRow("no number") << "abc"
                               << "2"
                               << "1";
    QTest::newRow("middle") << "10"
                            << "11"
                            << "9";
    QTest::newRow("maximum") << "99"
                             << "99"
                             << "98";
    QTest::newRow("minimum") << "1"
                             << "2"
                             << "1";
    QTest::newRow("above the range") << "150"
                                     << "99"
                                     << "99";
    QTest::newRow("below the range") << "-5"
                                     << "1"
                                     << "1";
    QTest::newRow("hexadecimal") << "$10"
                                 << "17"
                                 << "15";
}

void TestSpinEdit::arrowSteps() {
    QFETCH(QString, text);
    QFETCH(QString, afterUp);
    QFETCH(QString, afterDown);
    // Found by object name, so renaming the buttons inside SpinEdit breaks this lookup.
    auto* up = spin_->findChild<QToolButton*>("upButton");
    auto* down = spin_->findChild<QToolButton*>("downButton");
    QVERIFY(up && down);
    QCOMPARE(up->focusPolicy(), Qt::NoFocus);

    spin_->setText(text);
    QTest::keyClick(spin_, Qt::Key_Up);
    QCOMPARE(spin_->text(), afterUp);
    // Reset before each step so Up and Down both start from the same text.
    spin_->setText(text);
    QTest::keyClick(spin_, Qt::Key_Down);
    QCOMPARE(spin_->text(), afterDown);

    // Leaving first makes the clicks start without focus; the buttons take none themselves, so
    // focus in the edit afterwards comes from the arrow's own handling.
    Leave();
    spin_->setText(text);
    QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(spin_->text(), afterUp);
    QVERIFY(spin_->hasFocus()); // an arrow puts the focus into the edit, as it always did
    spin_->setText(text);
    QTest::mouseClick(down, Qt::LeftButton);
    QCOMPARE(spin_->text(), afterDown);
}

QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"
