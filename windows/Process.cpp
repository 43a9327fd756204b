// Progress window: one smooth bar, no title-bar buttons, never modal.
#include "windows/Process.h"

#include "windows/FormLook.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>

TProcessForm::TProcessForm(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("ProcessForm");
    setWindowTitle("Идёт генерация HTML кода!");
    setFixedSize(552, 46);
    SetColour(this, QPalette::Window, SkyBlue);
    setAutoFillBackground(true);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(13, 12, 526, 22);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
}

void TProcessForm::showEvent(QShowEvent* event) {
    // Centred once; after that the window keeps wherever it was last put.
    if (!placed_) {
        placed_ = true;
        QScreen* screen =
            parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen)
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QWidget::showEvent(event);
}
