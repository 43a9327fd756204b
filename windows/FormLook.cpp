// What the windows share of their look.
#include "windows/FormLook.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStringList>
#include <QWidget>

QFont DesignedFont(int pixelSize) {
    QFont font(QStringList{"MS Sans Serif", "Microsoft Sans Serif", "Sans Serif"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(role, colour);
    widget->setPalette(colours);
}

void SetUpForm(QWidget* form, const char* name, const QString& title, QSize size,
               const QColor& background) {
    form->setObjectName(name);
    form->setWindowTitle(title);
    form->setFixedSize(size);
    form->setFont(DesignedFont());
    SetColour(form, QPalette::Window, background);
    form->setAutoFillBackground(true);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect designed) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(designed);
    return label;
}

void CentreOnFirstShow(QWidget* window, bool& placed) {
    if (placed)
        return;
    placed = true;
    QWidget* parent = window->parentWidget();
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() -
                     QPoint(window->width() / 2, window->height() / 2));
}
