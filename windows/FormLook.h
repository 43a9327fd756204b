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
class QToolButton;
class QWidget;

inline const QColor SkyBlue(166, 202, 240);
// The old desktop's face of buttons and dialogs.
inline const QColor ButtonFace(240, 240, 240);

// Every colour role in every state, fixed: a window set up with it looks as designed under any
// desktop palette, dark or high-contrast ones included. background is its Window colour.
QPalette DesignedPalette(const QColor& background);

// The designed face is not on Linux desktops; the style hint picks the desktop's sans serif.
QFont DesignedFont(int pixelSize = 11);

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

// Names the window and gives it its title, fixed designed size, font and the designed palette
// on the given background. Screen readers meet a form that is no dialog as a frame.
void SetUpForm(QWidget* form, const char* name, const QString& title, QSize size,
               const QColor& background);

// A label at its designed place, named as designed.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect designed);

// A caption that a wider fallback font would cut grows instead of being cut, never past its
// parent's inner edge: to the right of its designed left edge, or about its designed centre.
// What still does not fit is drawn a little condensed, as far as that stays readable.
enum class Growth { Rightwards, AboutCentre };
void KeepCaptionWhole(QWidget* caption, Growth growth = Growth::Rightwards);

// The old speed button: it never takes the focus, and it drew its picture and caption centred
// together. A caption with "&" marks its key letter; an empty picture gives a text button.
enum class PictureSide { Left, Right };
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption,
                             const QString& picture, QRect place,
                             PictureSide side = PictureSide::Left);

// Centres the window on its screen at the first showing only (placed records that); later
// showings keep the place it was last put.
void CentreOnFirstShow(QWidget* window, bool& placed);
