// What the windows share of their look: the designed font with its fallback, colours, the
// frame every window is set up with, plain labels and the first placement on the screen.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QSize>

class QLabel;
class QString;
class QWidget;

inline const QColor SkyBlue(166, 202, 240);

// The designed face is not on Linux desktops; the style hint picks the desktop's sans serif.
QFont DesignedFont(int pixelSize = 11);

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

// Names the window and gives it its title, fixed designed size, font and background.
void SetUpForm(QWidget* form, const char* name, const QString& title, QSize size,
               const QColor& background);

// A label at its designed place, named as designed.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect designed);

// Centres the window on its screen at the first showing only (placed records that); later
// showings keep the place it was last put.
void CentreOnFirstShow(QWidget* window, bool& placed);
