// What the windows share of their look: the designed font with its fallback, colours, the
// frame every window is set up with, plain labels and the first placement on the screen.
#pragma once

#include <QColor>
#include <QFont>
#include <QKeySequence>
#include <QList>
#include <QPalette>
#include <QRect>
#include <QSize>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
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

// A caption that a wider fallback font would cut grows instead of being cut, never past its
// parent's inner edge: to the right of its designed left edge, or about its designed centre.
// What still does not fit is drawn a little condensed, as far as that stays readable.
enum class Growth { Rightwards, AboutCentre };
void KeepCaptionWhole(QWidget* caption, Growth growth = Growth::Rightwards);

// A label at its designed place, named as designed.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect designed);
// The blue caption of an edit, which its key letter reaches. It grows rather than cuts, up to
// its parent's edge, and is never cut short in height.
QLabel* MakeFieldLabel(QWidget* parent, const char* name, const QString& text, QRect place,
                       QWidget* buddy);
// An edit whose long default shows its beginning.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, QRect place);
QGroupBox* MakeGroup(QWidget* parent, const char* name, QRect place);
// A check box or radio button (Box) that grows to the right like a label, up to its parent's
// edge.
template <typename Box>
Box* MakeBox(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* box = new Box(caption, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    KeepCaptionWhole(box);
    return box;
}

// The old speed button: it never takes the focus, and it drew its picture and caption centred
// together. A caption with "&" marks its key letter; an empty picture gives a text button.
enum class PictureSide { Left, Right };
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption,
                             const QString& picture, QRect place,
                             PictureSide side = PictureSide::Left);
// Speed buttons never take the focus, so keys reach them instead, named in the tooltip after
// what. The keys belong to the button: Qt ignores them while it is disabled, as the create
// button is during a run. They work wherever a click on the button would: in its window and in
// the progress window, which takes the focus during a run; a modal box or dialog shuts them out.
void GiveKeys(QToolButton* button, const QString& what, const QList<QKeySequence>& keys);
// A key that clicks the check box in its window, named in the tooltip: tip's %1 is the key.
void GiveKey(QAbstractButton* box, const QKeySequence& key, const QString& tip);

// A link's text as large as it was designed (designedPixels), or as large as still fits the
// label, but no smaller than 11 pixels.
void FitLinkFont(QLabel* label, int designedPixels);

// Alt+letter is a mnemonic on the desktops the program runs on, never typing: in an edit it
// would replace the text that Tab selected. Keeps it from every edit the form holds now.
void KeepAltLettersFromEdits(QWidget* form);

// Centres the window on its screen at the first showing only (placed records that); later
// showings keep the place it was last put.
void CentreOnFirstShow(QWidget* window, bool& placed);
