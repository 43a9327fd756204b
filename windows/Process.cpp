// Progress window: one smooth bar, no title-bar buttons, never modal.
#include "windows/Process.h"

#include "windows/FormLook.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QString>

namespace {

const QString PagesCaption = QStringLiteral("Идёт генерация HTML кода!");

} // namespace

// The dialog flags with CustomizeWindowHint and only WindowTitleHint keep a title bar for the
// caption but leave out the title-bar buttons.
TProcessForm::TProcessForm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    SetUpForm(this, "ProcessForm", PagesCaption, {552, 46}, SkyBlue);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(13, 12, 526, 22);
    ProgressBar->setTextVisible(false);
    // This 0 to 100 range only holds until Start sets the maximum to the run's own step count.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
}

void TProcessForm::Start(int max, int copies) {
    copies_ = copies;
    ProgressBar->setMaximum(max);
    // The caption is reset at once. With copies 40 it counts "0 из 40"; with copies 0, position 0
    // is not below 0, so the pages caption shows from the start.
    ShowCaption(0);
}

void TProcessForm::SetPosition(int position) {
    ProgressBar->setValue(position);
    ShowCaption(position);
}

// The caption is the window's title: the bar's face stays as designed.
void TProcessForm::ShowCaption(int position) {
    // With copies_ 40, position 12 counts the copies; positions 40 and beyond show the pages
    // caption again.
    setWindowTitle(position < copies_
                       ? QString("Уменьшенные копии: %1 из %2").arg(position).arg(copies_)
                       : PagesCaption);
}

void TProcessForm::showEvent(QShowEvent* event) {
    CentreOnFirstShow(this, placed_);
    QWidget::showEvent(event);
}

void TProcessForm::closeEvent(QCloseEvent* event) {
    // Only a set callback that reports it stopped a run keeps the window open. With no callback,
    // or one returning false, the close goes on as usual.
    if (stop_ && stop_()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
