// The about and agreement dialogs driven as the user drives them, and the compiled-in pictures.
// Modal shows are real exec() calls; the action runs from the dialog's own event loop.
#include "gallery/base/Product.h"
#include "platform/DesktopOpen.h"
#include "windows/Help.h"
#include "windows/firstRun.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <memory>

// Qt Test runs the private slots in the order they are declared, after initTestCase, so termsOfUse
// meets the shared agreement dialog only after every modalResults row has shown and closed it.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void modalResults_data();
    void modalResults();
    void versionTexts();
    void homePageLabel();
    void homePageLabelByKeyboard();
    void termsOfUse();
    void pictures_data();
    void pictures();

private:
    // One instance of each for the whole run, as in the program: reopening must behave alike.
    std::unique_ptr<ThelpForm> about_;
    std::unique_ptr<TFirstRunForm> agreement_;
};

// Both shared dialogs are created once, with no parent, so the unique_ptr members alone own them
// until the test object is destroyed.
void DialogsTest::initTestCase() {
    about_ = std::make_unique<ThelpForm>(nullptr);
    agreement_ = std::make_unique<TFirstRunForm>(nullptr);
}

// Each row picks a dialog, a way to end it, and the exec() result that way must give. Accepting
// gives -1, the exit button gives 1, and a close or Esc gives 2. Rows run in this order on the
// same instances, so "exit button again" checks that a reopened dialog still reports 1.
void DialogsTest::modalResults_data() {
    QTest::addColumn<bool>("agreement");
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("expected");

    QTest::newRow("accept button") << true << "SpeedButton1" << -1;
    QTest::newRow("exit button") << true << "SpeedButton2" << 1;
    QTest::newRow("close box") << true << "close" << 2;
    QTest::newRow("exit button again") << true << "SpeedButton2" << 1;
    QTest::newRow("Esc") << true << "Esc" << 2;
    QTest::newRow("accept accelerator") << true << "Alt+Я" << -1;
    QTest::newRow("exit accelerator") << true << "Alt+В" << 1;
    // Return and Enter are both sent, the dialog must stay open, and the closing that follows
    // gives 2.
    QTest::newRow("Enter picks no default") << true << "Enter, then close" << 2;
    // On the about dialog the Ok button, the close box and both Enter keys all give 2.
    QTest::newRow("about: Ok") << false << "Button1" << 2;
    QTest::newRow("about: close box") << false << "close" << 2;
    QTest::newRow("about: Enter presses Ok") << false << "Return" << 2;
    QTest::newRow("about: keypad Enter presses Ok") << false << "Enter" << 2;
}

void DialogsTest::modalResults() {
    QFETCH(bool, agreement);
    QFETCH(QString, way);
    QFETCH(int, expected);
    // The cast gives both branches of the conditional the same type, QDialog*.
    QDialog* dialog = agreement ? static_cast<QDialog*>(agreement_.get()) : about_.get();

    // Timers die with the row's scope, so nothing left over can end a later row's dialog.
    QObject rowScope;
    // A failed check inside the lambda only leaves the lambda, so this flag proves it ran before
    // exec() returned.
    bool acted = false;
    // A zero-delay timer fires only once an event loop runs, and the first one here is the loop
    // that exec() below starts, so the dialog is already showing.
    QTimer::singleShot(0, &rowScope, [&] {
        acted = true;
        QVERIFY(dialog->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        // Keys go to the widget that has focus, or to the dialog itself when no child has it.
        QWidget* focused = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        if (way == "close") {
            dialog->close();
        } else if (way == "Esc") {
            QTest::keyClick(focused, Qt::Key_Escape);
        } else if (way.startsWith("Alt+")) {
            // Cyrillic letters have no ASCII key, so the event carries the letter as text.
            const QChar letter = way.back();
            // The key code is the letter's Unicode value, sent with Alt so the button's
            // accelerator can match it.
            QTest::sendKeyEvent(QTest::Click, focused, Qt::Key(letter.unicode()), QString(letter),
                                Qt::AltModifier);
        } else if (way == "Return" || way == "Enter") {
            // These keys are only sent to the about dialog. Checking that Ok has focus first means
            // a failure points at the focus, not at the key.
            QCOMPARE(focused->objectName(), "Button1");
            QTest::keyClick(focused, way == "Return" ? Qt::Key_Return : Qt::Key_Enter);
        } else if (way == "Enter, then close") {
            QTest::keyClick(focused, Qt::Key_Return);
            QTest::keyClick(focused, Qt::Key_Enter);
            QVERIFY2(dialog->isVisible(), "Enter must not pick a button");
            dialog->close();
        } else {
            // Any other way is a button's object name, found among the dialog's descendants and
            // clicked.
            auto* button = dialog->findChild<QAbstractButton*>(way);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    // Whatever happened above, the modal loop must not hang. Accelerators click after a
    // short animation, so this waits well beyond it.
    QTimer::singleShot(10000, &rowScope, [&] {
        // 12345 matches no expected result, so a dialog that would hang fails the comparison
        // instead.
        if (dialog->isVisible())
            dialog->done(12345);
    });
    // exec() blocks until the dialog is done and returns the code it was done with.
    const int result = dialog->exec();
    QVERIFY(acted);
    QCOMPARE(result, expected);
    // The shared instance must be hidden again before the next row shows it.
    QVERIFY(!dialog->isVisible());
}

// Fresh dialogs are used here. The about label holds only its fixed word until show() appends the
// version, while the agreement label has the version from construction.
void DialogsTest::versionTexts() {
    ThelpForm about(nullptr);
    auto* aboutVersion = about.findChild<QLabel*>("Label2");
    QCOMPARE(aboutVersion->text(), "Версия");
    about.show();
    QCOMPARE(aboutVersion->text(), "Версия " + QString(Product::Version));
    // The label must be at least as wide as its text needs, so nothing is clipped.
    QVERIFY(aboutVersion->width() >= aboutVersion->sizeHint().width());

    TFirstRunForm agreement(nullptr);
    auto* agreementVersion = agreement.findChild<QLabel*>("Label3");
    QCOMPARE(agreementVersion->text(), "Tessellon version " + QString(Product::Version));
    QVERIFY(!agreementVersion->isEnabled());
    QVERIFY(agreementVersion->width() >= agreementVersion->sizeHint().width());
}

void DialogsTest::homePageLabel() {
    // Opened URLs are collected while capture is on and read back with TakeOpened, which also
    // empties the list.
    DesktopOpenHook::Capture(true);
    ThelpForm about(nullptr);
    about.show();
    auto* link = about.findChild<QLabel*>("Label5");
    QVERIFY(link);
    // Three clicks must open the page three times, with no repeats dropped. The click on Label1
    // below must open nothing.
    for (int click = 0; click < 3; ++click)
        QTest::mouseClick(link, Qt::LeftButton);
    QTest::mouseClick(about.findChild<QLabel*>("Label1"), Qt::LeftButton);
    const QList<QUrl> opened = DesktopOpenHook::TakeOpened();
    DesktopOpenHook::Capture(false);

    const QUrl home(QString::fromUtf8(HomePageAddress));
    QCOMPARE(opened, QList<QUrl>({home, home, home}));
    QVERIFY(about.isVisible());
    // A result of 0 shows the clicks never ended the dialog.
    QCOMPARE(about.result(), 0);
}

void DialogsTest::homePageLabelByKeyboard() {
    DesktopOpenHook::Capture(true);
    ThelpForm about(nullptr);
    about.show();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    auto* link = about.findChild<QLabel*>("Label5");
    auto* ok = about.findChild<QPushButton*>("Button1");
    // Ok holds the focus when the dialog opens, and one Tab moves it to the link.
    QCOMPARE(QApplication::focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), link);
    // Return, Enter and Space must each open the page once, giving three URLs.
    QTest::keyClick(link, Qt::Key_Return);
    QTest::keyClick(link, Qt::Key_Enter);
    QTest::keyClick(link, Qt::Key_Space);
    const QUrl home(QString::fromUtf8(HomePageAddress));
    QCOMPARE(DesktopOpenHook::TakeOpened(), QList<QUrl>({home, home, home}));
    QVERIFY2(about.isVisible(), "Enter on the label opens the page, not the default button");
    // Tab goes round the two: back to "Ok", where Enter closes the dialog.
    QTest::keyClick(link, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key_Return);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), 2);
    // Closing with Ok must not open the page again.
    QVERIFY(DesktopOpenHook::TakeOpened().isEmpty());
    DesktopOpenHook::Capture(false);
}

// Uses the shared agreement dialog that modalResults already opened and closed several times.
void DialogsTest::termsOfUse() {
    agreement_->show();
    auto* memo = agreement_->findChild<QPlainTextEdit*>("Memo1");
    const QString before = memo->toPlainText();
    const QStringList lines = before.split('\n');
    // Because the last piece must be the address, the text cannot end with a newline, which would
    // leave an empty nineteenth piece.
    QCOMPARE(lines.size(), 19);
    QVERIFY(lines[0].contains(QString::fromUtf8(Product::Maker)));
    QVERIFY(lines[1].contains(QString::fromUtf8(HomePageAddress)));
    QVERIFY(lines[2].contains(QString::fromUtf8(Product::MakerEmail)));
    QVERIFY(lines[3].isEmpty() && lines[4].isEmpty() && lines[16].isEmpty());
    QCOMPARE(lines[5].trimmed(), "ЛИЦЕНЗИЯ");
    // The heading is indented by at least ten spaces.
    QVERIFY(lines[5].startsWith("          "));
    QCOMPARE(lines[18], QString::fromUtf8(HomePageAddress));

    // Read-only but scrollable, and the only control that takes the keyboard focus.
    memo->setFocus();
    // Typing, Delete and Backspace must leave the text as it was.
    QTest::keyClicks(memo, "xyz");
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClick(memo, Qt::Key_Backspace);
    QCOMPARE(memo->toPlainText(), before);
    QScrollBar* bar = memo->verticalScrollBar();
    // A maximum above zero means the text is taller than the view, so PageDown has room to scroll.
    QVERIFY(bar->maximum() > 0);
    QTest::keyClick(memo, Qt::Key_PageDown);
    QVERIFY(bar->value() > 0);

    // Collects every widget outside the memo that accepts Tab focus. The memo's own descendants,
    // such as its viewport and scroll bars, are left out. Name and class are recorded so a failure
    // shows which widgets they are.
    QStringList takers;
    for (QWidget* child : agreement_->findChildren<QWidget*>())
        if ((child->focusPolicy() & Qt::TabFocus) && child != memo && !memo->isAncestorOf(child))
            takers << child->objectName() + ":" + child->metaObject()->className();
    QCOMPARE(takers, QStringList());
    // done(2) hides the shared dialog again and sets its result.
    agreement_->done(2);
}

// Selects which colour and transparency checks a picture must pass.
enum class PictureKind { Icon16, ButtonPicture, TrueColour };
Q_DECLARE_METATYPE(PictureKind)

void DialogsTest::pictures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<PictureKind>("kind");

    QTest::newRow("main icon") << ":/pictures/tessellon.png" << QSize(32, 32)
                               << PictureKind::Icon16;
    QTest::newRow("agreement icon")
        << ":/pictures/agreement.png" << QSize(32, 32) << PictureKind::Icon16;
    QTest::newRow("create") << ":/pictures/create.png" << QSize(16, 16)
                            << PictureKind::ButtonPicture;
    QTest::newRow("exit") << ":/pictures/exit.png" << QSize(20, 23) << PictureKind::ButtonPicture;
    QTest::newRow("about") << ":/pictures/about.png" << QSize(18, 16) << PictureKind::ButtonPicture;
    QTest::newRow("style sheet") << ":/pictures/open-style.png" << QSize(16, 16)
                                 << PictureKind::ButtonPicture;
    QTest::newRow("portrait") << ":/pictures/portrait.png" << QSize(91, 135)
                              << PictureKind::TrueColour;
    QTest::newRow("logo") << ":/pictures/logo.png" << QSize(36, 35) << PictureKind::TrueColour;
}

void DialogsTest::pictures() {
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(PictureKind, kind);

    // A path starting with ":/" reads from the Qt resource system, and the image is null when
    // nothing is stored there.
    const QImage picture(path);
    QVERIFY2(!picture.isNull(), qPrintable(path + " is not in the program"));
    QCOMPARE(picture.size(), size);
    // Converting to ARGB32 makes pixel() return the alpha in the same way whatever format the file
    // was stored in.
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
    // Distinct values include alpha, so two pixels with the same RGB but different alpha count as
    // two colours.
    QSet<QRgb> colours;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            colours.insert(pixels.pixel(x, y));

    switch (kind) {
    case PictureKind::Icon16:
        QVERIFY(colours.size() <= 16);
        QVERIFY(picture.hasAlphaChannel());
        break;
    case PictureKind::TrueColour:
        QVERIFY(!picture.hasAlphaChannel());
        QVERIFY(colours.size() > 16);
        break;
    case PictureKind::ButtonPicture: {
        // The lower-left pixel's colour is the transparent one, and only that colour is.
        const QRgb key = pixels.pixel(0, pixels.height() - 1);
        QCOMPARE(qAlpha(key), 0);
        int opaque = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                const QRgb pixel = pixels.pixel(x, y);
                // Only RGB is compared, so the key colour is matched whatever its alpha.
                const bool isKey = qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) ==
                                   qRgb(qRed(key), qGreen(key), qBlue(key));
                // Key pixels must be fully transparent and all others fully opaque, with no
                // partial alpha.
                QCOMPARE(qAlpha(pixel), isKey ? 0 : 255);
                opaque += isKey ? 0 : 1;
            }
        }
        // More than a quarter must be opaque. For 20 by 23 that is 460 / 4 = 115, so at least 116
        // pixels.
        QVERIFY(opaque > pixels.width() * pixels.height() / 4);
        QVERIFY(colours.size() <= 16);
        break;
    }
    }
}

// QTEST_MAIN supplies main(), which creates the application object and runs the slots.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
