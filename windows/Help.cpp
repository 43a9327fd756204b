// About dialog: built in code with the designed geometry; texts come from the product facts.
#include "windows/Help.h"

#include "windows/FormLook.h"

#include "gallery/base/Product.h"
#include "platform/DesktopOpen.h"
#include "platform/LinkLabel.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

namespace {

// Every way out of the dialog ends with this same result code, so a caller cannot tell Ok from
// closing.
constexpr int CancelResult = 2;

// The program's keys, as the main window gives them. The designed face has no room for a list,
// so it is the panel's tooltip and what a screen reader hears of the dialog.
const char* const KeysText = "Клавиши:\n"
                             "Ctrl+Enter — создать галерею\n"
                             "Ctrl+O — выбрать файл стилей\n"
                             "F1 — о программе\n"
                             "Ctrl+L — прочитать лицензию\n"
                             "Ctrl+Q — выход\n"
                             "Shift+Delete в списке папок — удалить галерею из этой папки";

} // namespace

// The window hints leave a title bar with only a close button.
ThelpForm::ThelpForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    // The dialog gets a fixed size of 306×297 on the ButtonFace background.
    SetUpForm(this, "helpForm", "Help", {306, 297}, ButtonFace);

    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(64, 258, 178, 31);
    // Enter closes the dialog from wherever the focus is, except on the home-page label.
    Button1->setAutoDefault(true);
    // As the default button, Ok takes Enter from the other controls of the dialog.
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &ThelpForm::Button1Click);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(16, 12, 274, 238);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The keys text is both the panel's tooltip and the dialog's accessible description.
    Panel1->setToolTip(QString::fromUtf8(KeysText));
    setAccessibleDescription(QString::fromUtf8(KeysText));

    Label2 = MakeLabel(Panel1, "Label2", "Версия", QRect(99, 3, 47, 16));
    // The version text is filled in by FormActivate, not here.
    Label2->setFont(DesignedFont(13));
    SetColour(Label2, QPalette::WindowText, QColor(255, 0, 0));

    Label3 = MakeLabel(Panel1, "Label3", "Copyright (c) " + QString::fromUtf8(Product::Maker),
                       QRect(42, 219, 189, 13));
    SetColour(Label3, QPalette::WindowText, QColor(100, 86, 228));
    // About its centre, the caption stays under the picture when a wider font makes it grow.
    KeepCaptionWhole(Label3, Growth::AboutCentre);

    // Reached with Tab after "Ok" and opened with Enter or Space, for those without a pointer.
    Label5 = new LinkLabel("Домашняя страница программы", Panel1);
    Label5->setObjectName("Label5");
    Label5->setGeometry(56, 186, 167, 13);
    QFont underlined = Label5->font();
    underlined.setUnderline(true);
    Label5->setFont(underlined);
    // The link takes the palette's Link colour, which the designed palette fixes.
    SetColour(Label5, QPalette::WindowText, Label5->palette().color(QPalette::Link));
    connect(Label5, &LinkLabel::Activated, this, &ThelpForm::Label5Click);
    KeepCaptionWhole(Label5, Growth::AboutCentre);

    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName("Panel2");
    Panel2->setGeometry(91, 27, 93, 137);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);

    Image1 = new QLabel(Panel2);
    Image1->setObjectName("Image1");
    Image1->setGeometry(1, 1, 91, 135);
    // The picture is loaded from the application's resources.
    Image1->setPixmap(QPixmap(":/pictures/portrait.png"));
    Image1->setToolTip(QString::fromUtf8(Product::MakerEmail));

    Label1 = MakeLabel(Panel1, "Label1", "E-mail: " + QString::fromUtf8(Product::MakerEmail),
                       QRect(83, 201, 108, 13));
    KeepCaptionWhole(Label1, Growth::AboutCentre);

    Label4 =
        MakeLabel(Panel1, "Label4", "Программа для создания WEB галерей!", QRect(1, 170, 272, 13));
    // The label spans the panel's inner width, so the centred text sits on a red band across the
    // panel.
    Label4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette warning = Label4->palette();
    warning.setColor(QPalette::WindowText, QColor(255, 255, 0));
    warning.setColor(QPalette::Window, QColor(255, 0, 0));
    Label4->setPalette(warning);
    Label4->setAutoFillBackground(true);

    // Tab goes from Ok to the link, and the dialog opens with the focus on Ok.
    setTabOrder(Button1, Label5);
    Button1->setFocus();
}

// Escape and the close button reach reject; overriding it gives them the same result as Ok instead
// of QDialog's Rejected.
void ThelpForm::reject() {
    done(CancelResult);
}

void ThelpForm::Button1Click() {
    done(CancelResult);
}

void ThelpForm::Label5Click() {
    OpenWithDesktop(QString::fromUtf8(HomePageAddress));
}

// adjustSize resizes the label to the new text while keeping its left edge at 99.
void ThelpForm::FormActivate() {
    Label2->setText("Версия " + QString::fromUtf8(Product::Version));
    Label2->adjustSize();
}

// The dialog is centred before the base class shows it, and the version is filled in after.
void ThelpForm::showEvent(QShowEvent* event) {
    CentreOnFirstShow(this, placed_);
    QDialog::showEvent(event);
    FormActivate();
}

// FormActivate runs each time the dialog becomes the active window, so the version text is set
// again on every activation.
void ThelpForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QDialog::changeEvent(event);
}
