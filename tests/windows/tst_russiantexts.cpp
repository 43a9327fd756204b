// Qt's own texts in Russian on an English desktop: ctest runs this with LANG=en_US.UTF-8, and
// the program loads Qt's Russian translation as main() does.
#include "platform/MessageBoxes.h"
#include "platform/QtTranslation.h"
#include "windows/Main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// True if at least one character is in the Cyrillic script; an empty text gives false, so a blank
// button or label fails the checks below.
bool HasCyrillic(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// Strips every '&' mnemonic marker, so "&Да" compares as "Да".
QString WithoutAccelerator(QString text) {
    return text.remove(u'&');
}

} // namespace

class TestRussianTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QApplication::setApplicationName("Tessellon");
        // The locale must stay English, so any Russian text can only come from the translation
        // installed on the next line.
        QCOMPARE(QLocale::system().name(), "en_US");
        QVERIFY2(InstallRussianQtTexts(*qApp),
                 "qtbase_ru is missing: install qt6-translations-l10n");
    }

    void questionReadsDaNet() {
        QStringList buttons;
        QObject scope;
        // AskYesNo does not return until a button is clicked, so the box is read and answered from
        // a zero-delay timer that fires inside its modal loop; tying the timer to scope cancels it
        // if the test ends first.
        QTimer::singleShot(0, &scope, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QAbstractButton* no = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                buttons << WithoutAccelerator(button->text());
                // The No button is found by its role, not its text, so it is clicked whatever the
                // translation says.
                if (box->buttonRole(button) == QMessageBox::NoRole)
                    no = button;
            }
            QVERIFY(no);
            no->click();
        });
        QCOMPARE(AskYesNo(nullptr, "Просмотреть результат ?", "Файлы успешно обработаны!",
                          YesDoes::Harmless),
                 false);
        // Sorted because the order of buttons in the box follows the platform's layout, not the
        // order they were added.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"Да", "Нет"}));
    }

    void chooserIsRussian() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QStringList texts;
        QObject scope;
        // Ctrl+O opens the dialog from inside keyClick, so it is inspected from a timer; rejecting
        // it lets keyClick return.
        QTimer::singleShot(0, &scope, [&] {
            auto* dialog = form.findChild<QFileDialog*>("OpenDialog");
            QVERIFY(dialog && dialog->isVisible());
            for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
                auto* label = dialog->findChild<QLabel*>(name);
                QVERIFY2(label, name);
                texts << WithoutAccelerator(label->text());
            }
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
            QVERIFY(buttons);
            for (QAbstractButton* button : buttons->buttons())
                texts << WithoutAccelerator(button->text());
            dialog->reject();
        });
        QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
        // Three labels plus the button box's buttons must give five texts, so the box holds
        // exactly two buttons.
        QCOMPARE(texts.size(), 5);
        for (const QString& text : texts)
            QVERIFY2(HasCyrillic(text), qPrintable(texts.join(" | ")));
    }

    void editMenuIsRussian() {
        QLineEdit edit("текст");
        // The menu belongs to the caller, so the unique_ptr deletes it.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        int entries = 0;
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            ++entries;
            QVERIFY2(HasCyrillic(action->text()), qPrintable(action->text()));
        }
        // Separators are not counted, so this asks for six or more actions whose text is Cyrillic.
        QVERIFY(entries >= 6); // undo, redo, cut, copy, paste, delete, select all
    }
};

QTEST_MAIN(TestRussianTexts)
#include "tst_russiantexts.moc"
