// Agreement dialog: built in code with the designed geometry; it only reports how it was left.
#include "windows/firstRun.h"

#include "windows/FormLook.h"

#include "gallery/base/Product.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStringList>
#include <QToolButton>

#include <algorithm>

namespace {

// Builds the licence text for Memo1 from the product's name, version, maker and e-mail and the
// home page address, which appears twice; the address and the product name are inserted into the
// fixed wording.
QString TermsOfUse() {
    const QString name = QString::fromUtf8(Product::Name);
    const QString site = QString::fromUtf8(HomePageAddress);
    const QStringList lines{
        name + " " + QString::fromUtf8(Product::Version) +
            " - бесплатная программа. Copyright (c) " + QString::fromUtf8(Product::Maker) + ".",
        "Домашняя страница: " + site,
        "E-mail: " + QString::fromUtf8(Product::MakerEmail),
        "",
        "",
        "                                             ЛИЦЕНЗИЯ",
        "Эта версия программы может свободно передаваться",
        "другим лицам, копироваться и распространяться",
        "любыми способами.",
        "Автор не берёт на себя никаких обязательств",
        "и не будет иметь никакого отношения,",
        "ни прямого, ни косвенного,",
        "к материальному ущербу или любым другим потерям,",
        "которые может причинить программа.",
        "Поэтому вы используете программу " + name,
        "на свой страх и риск.",
        "",
        "Дополнительную информацию вы найдёте на сайте автора:",
        site,
    };
    // Each list entry becomes one line, so the two empty entries in a row leave two blank lines
    // above the licence heading.
    return lines.join('\n');
}

} // namespace

// CustomizeWindowHint with only the title, system menu and close hints leaves no minimise or
// maximise button; the close box goes through reject().
TFirstRunForm::TFirstRunForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    SetUpForm(this, "FirstRunForm", "Tessellon", {420, 262}, ButtonFace);
    setWindowIcon(QIcon(":/pictures/agreement.png"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(9, 45, 403, 175);
    Memo1->setPlainText(TermsOfUse());
    Memo1->setReadOnly(true);
    // The text is read-only but can still be selected with the mouse or keyboard, so it can be
    // copied.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setAccessibleName("Лицензионное соглашение");
    SetColour(Memo1, QPalette::Base, ButtonFace);

    logo = new QLabel(this);
    logo->setObjectName("logo");
    logo->setPixmap(QPixmap(":/pictures/logo.png"));
    logo->setGeometry(9, 3, 36, 35);
    // adjustSize resizes the label to the pixmap, so the 36x35 size given above only holds until
    // this call; the position stays.
    logo->adjustSize();

    Label1 = MakeLabel(this, "Label1", "Спасибо за использование программы Tessellon!",
                       QRect(63, 6, 279, 13));
    KeepCaptionWhole(Label1);
    Label2 = MakeLabel(this, "Label2", "Пожалуйста прочитайте лицензионное соглашение",
                       QRect(63, 24, 261, 13));
    KeepCaptionWhole(Label2);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setGeometry(9, 222, 406, 4);

    SpeedButton1 = MakeSpeedButton(this, "SpeedButton1", "&Я принимаю", "", QRect(324, 234, 88, 22));
    connect(SpeedButton1, &QToolButton::clicked, this, &TFirstRunForm::SpeedButton1Click);
    SpeedButton2 = MakeSpeedButton(this, "SpeedButton2", "&Выход", "", QRect(9, 234, 88, 22));
    connect(SpeedButton2, &QToolButton::clicked, this, &TFirstRunForm::SpeedButton2Click);

    // "Label3" is only a placeholder: FormCreate replaces it at the end of the constructor, and
    // the disabled state greys the version line.
    Label3 = MakeLabel(this, "Label3", "Label3", QRect(141, 240, 115, 13));
    Label3->setEnabled(false);

    // Focus starts in the licence text rather than on a button, so keys scroll the terms instead
    // of pressing a button.
    Memo1->setFocus();
    // FormCreate writes to Label3, so it must run after Label3 has been created.
    FormCreate();
}

void TFirstRunForm::reject() {
    done(CancelResult);
}

void TFirstRunForm::SpeedButton2Click() {
    done(ExitResult);
}

// AcceptResult is -1, while ExitResult is 1, the same value as QDialog::Accepted, so callers must
// compare with these constants and not with Accepted.
void TFirstRunForm::SpeedButton1Click() {
    done(AcceptResult);
}

void TFirstRunForm::FormCreate() {
    Label3->setText(QString::fromUtf8(Product::Name) + " version " +
                    QString::fromUtf8(Product::Version));
    Label3->adjustSize();
}

// Centring happens before the base class shows the dialog; placed_ starts false and is handed to
// CentreOnFirstShow on every show.
void TFirstRunForm::showEvent(QShowEvent* event) {
    CentreOnFirstShow(this, placed_);
    QDialog::showEvent(event);
}
