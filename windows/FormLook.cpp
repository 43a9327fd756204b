// What the windows share of their look.
#include "windows/FormLook.h"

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
