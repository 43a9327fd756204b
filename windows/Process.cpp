// Progress window: one smooth bar, no title-bar buttons, never modal.
#include "windows/Process.h"

#include "windows/FormLook.h"

#include <QProgressBar>

TProcessForm::TProcessForm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    SetUpForm(this, "ProcessForm", "Идёт генерация HTML кода!", {552, 46}, SkyBlue);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(13, 12, 526, 22);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
}

void TProcessForm::showEvent(QShowEvent* event) {
    CentreOnFirstShow(this, placed_);
    QWidget::showEvent(event);
}
