// What the windows share of their look: the designed font with its fallback, and colours.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

inline const QColor SkyBlue(166, 202, 240);

// The designed face is not on Linux desktops; the style hint picks the desktop's sans serif.
QFont DesignedFont(int pixelSize = 11);

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);
