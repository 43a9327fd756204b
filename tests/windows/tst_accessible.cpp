// What a screen reader meets, read through QAccessible as the AT-SPI bridge reads it: every
// control a user acts on has a name that says what it is for, the main window is a frame
// named by its caption, the spin edit a spin button with its number, the home-page texts links
// that a screen reader can press, and the hidden memo is not there at all.
#include "gallery/base/Product.h"
#include "platform/DesktopOpen.h"
#include "platform/ErrorReportingApplication.h"
#include "windows/StartUp.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The interfaces under root, depth first.
QList<QAccessibleInterface*> Tree(QAccessibleInterface* root) {
    // Pre-order walk: root is listed first, then each child's whole subtree in child-index order.
    // A child index that yields no interface is skipped rather than ending the walk, so one gap
    // does not hide the siblings after it.
    QList<QAccessibleInterface*> all{root};
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* child = root->child(i))
            all += Tree(child);
    return all;
}

// Maps a row's window name to a form held by ProgramWindows. Every name other than the three
// tested here, "Form1" included, falls through to Form1, so a misspelt name in a data row silently
// reads the main window.
QWidget* Window(ProgramWindows& w, const QString& name) {
    if (name == "helpForm")
        return &w.helpForm;
    if (name == "FirstRunForm")
        return &w.FirstRunForm;
    if (name == "ProcessForm")
        return &w.ProcessForm;
    return &w.Form1;
}

} // namespace

// One ProgramWindows lives for the whole run and its main window stays shown. Every test therefore
// reads a live accessibility tree, and dialogs are shown only inside the test that needs them and
// hidden again afterwards.
class TestAccessible : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramWindows> windows_;

private slots:
    void initTestCase() {
        // The name is set before ProgramWindows is built, so whatever the windows read from the
        // application name while they are constructed already sees it.
        QApplication::setApplicationName("Tessellon");
        windows_ = std::make_unique<ProgramWindows>();
        windows_->Form1.show();
        // States such as invisible, which everyActionableControlIsNamed filters on, depend on the
        // window being shown, so the main window must be exposed before any test runs.
        QVERIFY(QTest::qWaitForWindowExposed(&windows_->Form1));
    }
    // Destroys the windows inside qExec, while the ErrorReportingApplication in main is still
    // alive.
    void cleanupTestCase() { windows_.reset(); }

    void controls_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // Each row's tag is "window.control". controls() recovers the control's object name from
        // the text after the first dot, so the tag is the only place that object name is kept. The
        // role is stored as an int column and cast back in controls().
        const auto row = [](const char* window, const char* control, QAccessible::Role role,
                            const QString& name) {
            QTest::newRow(qPrintable(QString("%1.%2").arg(window, control)))
                << QString(window) << int(role) << name;
        };
        row("Form1", "Form1", QAccessible::Window, "Tessellon   version 1.0.1");
        row("Form1", "fbox", QAccessible::List, "Фотографии папки");
        row("Form1", "DirectoryListBox1", QAccessible::List, "Папка с фотографиями");
        row("Form1", "DriveComboBox1", QAccessible::ComboBox, "Диск");
        row("Form1", "FilterComboBox1", QAccessible::ComboBox, "Тип файлов");
        row("Form1", "StaticText1", QAccessible::Link, "tessellon.example.org");
        row("Form1", "SpeedButton1", QAccessible::Button, "Создать галерею");
        // Rows with an empty expected name check that a container or a separator gets no name of
        // its own.
        row("Form1", "Panel1", QAccessible::Grouping, "");
        row("Form1", "NextBack", QAccessible::CheckBox, "Делать ссылки назад/далее");
        row("Form1", "pr", QAccessible::EditableText, "Текст ссылки назад");
        row("Form1", "ne", QAccessible::EditableText, "Текст ссылки вперёд");
        row("Form1", "Clickimg", QAccessible::CheckBox, "Клик по картинке значит дальше");
        row("Form1", "AltText", QAccessible::EditableText, "Текст тега Alt");
        row("Form1", "filename", QAccessible::EditableText, "Имя первого файла");
        row("Form1", "Spin1", QAccessible::SpinBox, "Сколько ссылок в ряду");
        row("Form1", "colored", QAccessible::EditableText, "Цвет активной ссылки");
        row("Form1", "RadioButton1", QAccessible::RadioButton, "Ссылки с верху");
        row("Form1", "RadioButton2", QAccessible::RadioButton, "Ссылки с низу");
        row("Form1", "csspath", QAccessible::EditableText, "Имя файла стилей");
        row("Form1", "SpeedButton4", QAccessible::Button, "Выбрать файл стилей");
        row("Form1", "webcopies", QAccessible::CheckBox, "Уменьшенные копии для сети");
        row("Form1", "bydate", QAccessible::CheckBox, "По дате съёмки");
        row("Form1", "captions", QAccessible::CheckBox, "Подписи из описаний фотографий");
        row("Form1", "overview", QAccessible::CheckBox, "Страница-обзор с миниатюрами");
        row("Form1", "bodytext", QAccessible::EditableText, "Содержимое тега <body>");
        row("Form1", "siparator", QAccessible::EditableText, "Символ разделитель");
        row("Form1", "podimage", QAccessible::EditableText,
            "Этот тег будет вставлен под каждой фотографией");
        row("Form1", "SpeedButton5", QAccessible::Button, "Прочитать лицензию");
        row("Form1", "SpeedButton2", QAccessible::Button, "Выход");
        row("Form1", "SpeedButton3", QAccessible::Button, "О программе");
        // The about and licence dialogs must report the Dialog role, while ProcessForm, like the
        // main window, reports Window.
        row("helpForm", "helpForm", QAccessible::Dialog, "Help");
        row("helpForm", "Button1", QAccessible::Button, "Ok");
        row("helpForm", "Label5", QAccessible::Link, "Домашняя страница программы");
        row("FirstRunForm", "FirstRunForm", QAccessible::Dialog, "Tessellon");
        row("FirstRunForm", "Bevel1", QAccessible::Separator, "");
        row("FirstRunForm", "Memo1", QAccessible::EditableText, "Лицензионное соглашение");
        row("FirstRunForm", "SpeedButton1", QAccessible::Button, "Я принимаю");
        row("FirstRunForm", "SpeedButton2", QAccessible::Button, "Выход");
        row("ProcessForm", "ProcessForm", QAccessible::Window, "Идёт генерация HTML кода!");
    }
    void controls() {
        QFETCH(QString, window);
        QFETCH(int, role);
        QFETCH(QString, name);
        QWidget* form = Window(*windows_, window);
        // section('.', 1) keeps everything after the first dot; for example, "Form1.SpeedButton1"
        // gives "SpeedButton1". When that equals the form's own object name, as in
        // "helpForm.helpForm", the form itself is tested.
        const QString control = QString(QTest::currentDataTag()).section('.', 1);
        QWidget* widget = control == form->objectName() ? form : form->findChild<QWidget*>(control);
        QVERIFY(widget);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(face);
        // The role travels as an int through the data table and is turned back into the enum here
        // so the comparison shows role names on failure.
        QCOMPARE(face->role(), QAccessible::Role(role));
        QCOMPARE(face->text(QAccessible::Name), name);
        // Reached from the window, as a screen reader walks the tree.
        QVERIFY(Tree(QAccessible::queryAccessibleInterface(form)).contains(face));
    }

    // Every control a user can act on, in every window, has a name, and the name is not what
    // the control holds (a value changes; its purpose does not).
    void everyActionableControlIsNamed_data() {
        QTest::addColumn<QString>("window");
        for (const char* name : {"Form1", "helpForm", "FirstRunForm"})
            QTest::newRow(name) << QString(name);
    }
    void everyActionableControlIsNamed() {
        QFETCH(QString, window);
        QWidget* form = Window(*windows_, window);
        // Dialogs start hidden. Unless the window is shown, its controls would all be marked
        // invisible and skipped, leaving nothing checked.
        form->show(); // hidden controls are skipped below, as screen readers skip them
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // The guard hides a dialog again even when a QVERIFY returns early. Form1 is left shown
        // because later tests expect it on screen.
        const auto hide = qScopeGuard([this, form] {
            if (form != &windows_->Form1)
                form->hide();
        });
        // Roles whose value is what the control holds; Qt gives a list its name as value.
        const QSet<QAccessible::Role> holding = {QAccessible::ComboBox, QAccessible::EditableText,
                                                 QAccessible::SpinBox};
        const QSet<QAccessible::Role> actionable = {
            QAccessible::Button,        QAccessible::CheckBox,     QAccessible::RadioButton,
            QAccessible::ComboBox,      QAccessible::EditableText, QAccessible::SpinBox,
            QAccessible::List,          QAccessible::Link,         QAccessible::ButtonMenu,
            QAccessible::ButtonDropDown};
        int checked = 0;
        for (QAccessibleInterface* face : Tree(QAccessible::queryAccessibleInterface(form))) {
            // Only roles a user acts on are checked. Invisible ones are skipped, matching what a
            // screen reader offers.
            if (!actionable.contains(face->role()) || face->state().invisible)
                continue;
            const QString name = face->text(QAccessible::Name);
            // The object name is used only to label the failure message. It is empty when the
            // interface has no backing object.
            const QString what = face->object() ? face->object()->objectName() : QString();
            QVERIFY2(!name.isEmpty(), qPrintable(what + " has no name"));
            const QString value = face->text(QAccessible::Value);
            QVERIFY2(!holding.contains(face->role()) || name != value,
                     qPrintable(what + " is named by its value " + value));
            ++checked;
        }
        // Ensures the walk actually met actionable controls, so an empty or broken tree cannot
        // pass by checking nothing.
        QVERIFY(checked > 0);
    }

    void hiddenMemoIsNotInTheTree() {
        QWidget* memo = windows_->Form1.findChild<QWidget*>("Memo1");
        // Precondition: the memo exists and is hidden. Without this the loop below could pass
        // merely because the memo was never found.
        QVERIFY(memo && memo->isHidden());
        for (QAccessibleInterface* face :
             Tree(QAccessible::queryAccessibleInterface(&windows_->Form1)))
            QVERIFY(face->object() != memo);
    }

    void spinEditIsASpinButtonWithItsNumber() {
        auto* spin = windows_->Form1.findChild<QLineEdit*>("Spin1");
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(spin);
        QAccessibleValueInterface* value = face->valueInterface();
        QVERIFY(value);
        // These are the spin edit's defaults: value 10, range 1 to 99, step 1.
        QCOMPARE(value->currentValue().toInt(), 10);
        QCOMPARE(value->minimumValue().toInt(), 1);
        QCOMPARE(value->maximumValue().toInt(), 99);
        QCOMPARE(value->minimumStepSize().toInt(), 1);
        QCOMPARE(face->childCount(), 0); // the arrows are the value's steps
        // Setting the value through the accessible interface must reach the edit's text, the same
        // way a screen reader would change it.
        value->setCurrentValue(12);
        QCOMPARE(spin->text(), QString("12"));
        // Puts the default back, because the value expected above is the construction value and
        // the same windows serve every test.
        spin->setText("10");
    }

    // Both home-page texts take the focus and open the page when pressed, by a screen reader
    // as by the keyboard.
    void linksArePressable_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::newRow("main window") << "Form1"
                                     << "StaticText1";
        QTest::newRow("about dialog") << "helpForm"
                                      << "Label5";
    }
    void linksArePressable() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QWidget* link = Window(*windows_, window)->findChild<QWidget*>(control);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(link);
        QVERIFY(face->state().focusable);
        QVERIFY(link->focusPolicy() & Qt::TabFocus);
        QAccessibleActionInterface* actions = face->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Capture is turned on before the press so that the open request is recorded instead of
        // launching a browser. It is turned off right after taking the list, so other tests are
        // unaffected.
        DesktopOpenHook::Capture(true);
        actions->doAction(QAccessibleActionInterface::pressAction());
        const QList<QUrl> opened = DesktopOpenHook::TakeOpened();
        DesktopOpenHook::Capture(false);
        // Exactly one URL, the home page, must be opened by a single press.
        QCOMPARE(opened, QList<QUrl>{QUrl(QString::fromUtf8(HomePageAddress))});
    }

    // The question after a run begins with line breaks that set it lower in its box; a screen
    // reader hears the words without them, while the box shows its text as it stands.
    void questionIsHeardWithoutItsLineBreaks() {
        const QString asked = "\n\rПросмотреть результат ?";
        QStringList heard;
        QString shown;
        int role = -1;
        // AskYesNo blocks in the message box's modal loop. This zero-delay timer runs inside that
        // loop, inspects the box and answers it. If no modal box is active, the lambda does
        // nothing, role stays -1 and the comparison after the call fails.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            QAccessibleInterface* root = QAccessible::queryAccessibleInterface(box);
            role = root->role();
            for (QAccessibleInterface* node : Tree(root)) {
                // All four text kinds of every node are gathered, and so is the full content of
                // any text interface, so a line break reaching the reader through any of these
                // channels is caught.
                for (const auto kind : {QAccessible::Name, QAccessible::Description,
                                        QAccessible::Value, QAccessible::Help})
                    heard << node->text(kind);
                if (const QAccessibleTextInterface* text = node->textInterface())
                    heard << text->text(0, text->characterCount());
            }
            for (const QLabel* label : box->findChildren<QLabel*>())
                if (label->text().contains("Просмотреть"))
                    shown = label->text();
            // Clicking No ends the modal loop, so AskYesNo returns false.
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(windows_->Form1.AskYesNo(asked.toStdString(), "Файлы успешно обработаны!",
                                          TYesDoes::Harmless),
                 false);

        QCOMPARE(role, int(QAccessible::AlertMessage));
        // Most nodes give empty strings for most kinds. These are dropped so that only real texts
        // are checked below.
        heard.removeAll(QString());
        QVERIFY(heard.contains("Файлы успешно обработаны!"));
        QVERIFY(heard.contains("Просмотреть результат ?"));
        for (const QString& text : heard)
            QVERIFY2(!text.contains(u'\n') && !text.contains(u'\r'), qPrintable(text));
        // The visible label must keep the leading "\n\r" unchanged; only what is heard is
        // stripped.
        QCOMPARE(shown, asked);
    }
};

int main(int argc, char** argv) {
    // The application object is built before the test object, because the test needs a running
    // QApplication. A hand-written main is used instead of QTEST_MAIN so that this application
    // type is the one created.
    ErrorReportingApplication application(argc, argv);
    TestAccessible test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessible.moc"
