// What the windows share of their look.
#include "windows/FormLook.h"

#include "platform/AccessibleComboBox.h"
#include "platform/PixelPicture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

const QColor LabelBlue(0, 0, 255);

// Takes Alt+letter from the edits it watches; see KeepAltLettersFromEdits.
class AltLetterFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows a key press made with Alt held whose text begins with a printable
    // character, so the edit never inserts the letter. Any other event, including Alt with no text
    // or with a control character, goes on to the base filter.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->modifiers() & Qt::AltModifier) && !key->text().isEmpty() &&
                key->text().front().isPrint())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A button's picture beside its caption, drawn at the density of the screen it is on.
class PictureView : public QWidget {
public:
    // The fixed size is the picture size that MakeSpeedButton measured, so the row layout never
    // stretches or squeezes the picture.
    PictureView(const QIcon& icon, QSize size, QWidget* parent) : QWidget(parent), icon_(icon) {
        setFixedSize(size);
    }

protected:
    // isEnabled also turns false when the parent button is disabled, so the picture greys out
    // together with its button.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        icon_.paint(&painter, rect(), Qt::AlignCenter,
                    isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }

private:
    QIcon icon_;
};

// A caption that a wider fallback font would cut is drawn a little condensed instead, as far as
// that stays readable.
void CondenseToFit(QWidget* widget, int room) {
    // Narrows the stretch in steps of 5, from 95 down to 80 at the least, and sets the font at
    // each step so that sizeHint is measured again. For example, a caption whose hint is 110 wide
    // in a room of 100 shrinks roughly in proportion: about 104 at 95 and about 99 at 90, where
    // the loop stops.
    QFont font = widget->font();
    for (int stretch = 95; widget->sizeHint().width() > room && stretch >= 80; stretch -= 5) {
        font.setStretch(stretch);
        widget->setFont(font);
    }
}

// A plain widget made a window is a "client" area to Qt's accessibility, which screen readers
// show as an unnamed filler; the main and the progress window are frames named by their
// captions. Controls the window keeps hidden for good (the main window's memo) are left out.
class AccessibleForm : public QAccessibleWidget {
public:
    // The Window role makes screen readers take the form as a frame, not as an unnamed client
    // area.
    explicit AccessibleForm(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    // Shown is worked out afresh on each call, so showing or hiding a control changes the count at
    // once.
    int childCount() const override { return int(Shown().size()); }
    // An index outside the shown controls gives nullptr.
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> shown = Shown();
        return index >= 0 && index < shown.size()
                   ? QAccessible::queryAccessibleInterface(shown[index])
                   : nullptr;
    }
    // An object that is not a widget, or a widget that is not among the shown controls, gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() && child->object()->isWidgetType()
                   ? int(Shown().indexOf(static_cast<QWidget*>(child->object())))
                   : -1;
    }

private:
    // Only direct child widgets count, in the order of children(). isHidden is true only for a
    // control hidden on its own, not for one whose window is not showing yet, so the list holds
    // steady before the first show.
    QList<QWidget*> Shown() const {
        QList<QWidget*> shown;
        for (QObject* child : widget()->children())
            if (auto* control = qobject_cast<QWidget*>(child);
                control && !control->isWindow() && !control->isHidden())
                shown.append(control);
        return shown;
    }
};

// Qt asks a factory for each class name on the object's class chain. Returning nullptr lets Qt
// fall back to its own interfaces.
QAccessibleInterface* FormFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("TForm1") || className == QLatin1String("TProcessForm"))
        return new AccessibleForm(static_cast<QWidget*>(object));
    // Qt shows a bare QFrame as a "frame", the role of a top-level window; the windows' panels
    // are groups of controls, and a line is a separator.
    if (className == QLatin1String("QFrame") && object->metaObject() == &QFrame::staticMetaObject) {
        auto* frame = static_cast<QFrame*>(object);
        const bool line =
            frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine;
        return new QAccessibleWidget(frame, line ? QAccessible::Separator : QAccessible::Grouping);
    }
    return nullptr;
}

} // namespace

// Starts from a default QPalette and sets each role in all colour groups. The Disabled greys come
// afterwards on purpose: set first, the all-states loop would overwrite them. A disabled edit's
// Base becomes ButtonFace, so it reads as greyed.
QPalette DesignedPalette(const QColor& background) {
    const QColor black(0, 0, 0), white(255, 255, 255), grey(120, 120, 120);
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::WindowText, black},
        {QPalette::Button, ButtonFace},
        {QPalette::Light, white},
        {QPalette::Midlight, QColor(227, 227, 227)},
        {QPalette::Dark, QColor(160, 160, 160)},
        {QPalette::Mid, QColor(180, 180, 180)},
        {QPalette::Text, black},
        {QPalette::BrightText, white},
        {QPalette::ButtonText, black},
        {QPalette::Base, white},
        {QPalette::Window, background},
        {QPalette::Shadow, QColor(105, 105, 105)},
        {QPalette::Highlight, QColor(48, 140, 198)},
        {QPalette::HighlightedText, white},
        {QPalette::Link, QColor(0, 102, 204)},
        {QPalette::LinkVisited, QColor(128, 0, 128)},
        {QPalette::AlternateBase, QColor(245, 245, 245)},
        {QPalette::ToolTipBase, QColor(255, 255, 225)},
        {QPalette::ToolTipText, black},
        {QPalette::PlaceholderText, grey},
    };
    QPalette palette;
    for (const auto& [role, colour] : roles)
        palette.setColor(role, colour); // every state
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, grey);
    palette.setColor(QPalette::Disabled, QPalette::Base, ButtonFace);
    return palette;
}

// The families are tried in list order. A pixel size, not a point size, keeps text in step with
// the pixel geometry the windows are laid out in, whatever the screen's DPI.
QFont DesignedFont(int pixelSize) {
    QFont font(QStringList{"MS Sans Serif", "Microsoft Sans Serif", "Sans Serif"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

// Copies the widget's current palette so that only the one role changes and every other colour is
// kept.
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
    form->setPalette(DesignedPalette(background));
    form->setAutoFillBackground(true);
    // A function-local static is set once per process, under the language's thread-safe
    // initialisation, so the factory is installed once however many forms are set up. The comma
    // expression only gives the static a bool value.
    static const bool factoryInstalled = (QAccessible::installFactory(FormFactory), true);
    Q_UNUSED(factoryInstalled);
    NameComboBoxesByPurpose();
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect designed) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(designed);
    return label;
}

// placed is set before the move, so a missing screen does not cause another try later. With the
// parent's screen, else the primary one, a 306×297 window on an available area of (0,0,1920,1040)
// has the centre (959,519) and goes to (806,371).
void CentreOnFirstShow(QWidget* window, bool& placed) {
    if (placed)
        return;
    placed = true;
    QWidget* parent = window->parentWidget();
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() -
                     QPoint(window->width() / 2, window->height() / 2));
}

// Does nothing when the caption already fits. Otherwise room is the width up to the parent's inner
// edge, which is the whole inner width when centred. Example: parent 274 wide gives inner 272; a
// caption at left 42 with width 189 gets a room of 230 rightwards, or 272 about its centre.
void KeepCaptionWhole(QWidget* caption, Growth growth) {
    const QRect designed = caption->geometry();
    if (caption->sizeHint().width() <= designed.width())
        return;
    const int inner = caption->parentWidget()->width() - 2; // inside a frame of one pixel
    const int room =
        std::max(designed.width(), growth == Growth::Rightwards ? inner - designed.left() : inner);
    CondenseToFit(caption, room);
    // The max above keeps room at least the designed width, which clamp needs so that its low
    // bound does not pass its high one.
    const int width = std::clamp(caption->sizeHint().width(), designed.width(), room);
    int left = designed.left();
    if (growth == Growth::AboutCentre)
        left = std::clamp(designed.center().x() - width / 2, 1, 1 + inner - width);
    caption->setGeometry(left, designed.top(), width, designed.height());
}

// A tool button puts picture and caption against its left edge, so a button with both carries
// them in a centred row of its own.
QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption,
                             const QString& picture, QRect place, PictureSide side) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(place);
    // The pattern drops each "&" that is not followed by another, so "&Create" reads "Create" and
    // "A&&B" reads "A&B".
    button->setAccessibleName(QString(caption).remove(QRegularExpression("&(?!&)")));
    const QIcon icon = picture.isEmpty() ? QIcon() : PixelPicture(picture);
    // The picture's own pixel size is read from the file; the 16×16 size is used only when there
    // is no picture.
    const QSize iconSize = icon.isNull() ? QSize(16, 16) : QImage(picture).size();
    // A button with only a caption, only a picture or neither is drawn by QToolButton itself.
    if (caption.isEmpty() || icon.isNull()) {
        button->setText(caption);
        button->setIcon(icon);
        button->setIconSize(iconSize);
        return button;
    }
    QWidget* text = new QLabel(caption, button);
    text->setObjectName(QString(name) + "Caption");
    // A QLabel paints with WindowText, so it is given the button's ButtonText colour to match a
    // plain tool button.
    SetColour(text, QPalette::WindowText, button->palette().color(QPalette::ButtonText));
    QWidget* image = new PictureView(icon, iconSize, button);
    image->setObjectName(QString(name) + "Picture");
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    // The stretches on both sides centre the picture and caption pair inside the button.
    row->addStretch();
    row->addWidget(side == PictureSide::Left ? image : text);
    row->addWidget(side == PictureSide::Left ? text : image);
    row->addStretch();
    // Clicks pass through the label and picture to the button beneath instead of stopping at them.
    for (QWidget* part : {text, image})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

QLabel* MakeFieldLabel(QWidget* parent, const char* name, const QString& text, QRect place,
                       QWidget* buddy) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText); // "<body>" in a caption is text, not markup
    label->setText(text);
    label->setFocusPolicy(Qt::NoFocus);
    SetColour(label, QPalette::WindowText, LabelBlue);
    label->setGeometry(place);
    // The width is fitted first; then the height grows to the hint, so that a taller fallback font
    // is not cut at the bottom.
    KeepCaptionWhole(label);
    label->resize(label->width(), std::max(place.height(), label->sizeHint().height()));
    // The label's key letter moves the focus to buddy.
    label->setBuddy(buddy);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    edit->setCursorPosition(0);
    return edit;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, QRect place) {
    auto* group = new QGroupBox(parent);
    group->setObjectName(name);
    group->setGeometry(place);
    return group;
}

// Each key becomes an application-wide shortcut owned by the button, and it clicks the button. The
// tooltip names only the first key, so keys must hold at least one.
void GiveKeys(QToolButton* button, const QString& what, const QList<QKeySequence>& keys) {
    for (const QKeySequence& key : keys) {
        auto* shortcut =
            new QShortcut(key, button, button, &QToolButton::click, Qt::ApplicationShortcut);
        shortcut->setObjectName(button->objectName() + "Key");
    }
    button->setToolTip(
        QString("%1 (%2)").arg(what, keys.constFirst().toString(QKeySequence::NativeText)));
}

// With the default window context, the key works only while the box's window is active.
void GiveKey(QAbstractButton* box, const QKeySequence& key, const QString& tip) {
    auto* shortcut = new QShortcut(key, box, box, &QAbstractButton::click);
    shortcut->setObjectName(box->objectName() + "Key");
    box->setToolTip(tip.arg(key.toString(QKeySequence::NativeText)));
}

// Each size measured costs a font of its own, so the size that fits is first told from the
// width at the designed size, which grows with the size almost in proportion, and then only
// confirmed against its neighbours.
void FitLinkFont(QLabel* label, int designedPixels) {
    // room is the label's width less its frame on both sides and 4 pixels more. Example: designed
    // at 16 with a width of 240 in a room of 200 gives an estimate of 16 × 200 / 240 = 13. If 13
    // measures 195 and 14 measures 210, the font stays at 13.
    constexpr int Smallest = 11;
    const int room = label->width() - 2 * label->frameWidth() - 4;
    const auto width = [label](int pixels) {
        return QFontMetrics(DesignedFont(pixels)).horizontalAdvance(label->text());
    };
    int pixels = designedPixels;
    if (const int designedWidth = width(pixels); designedWidth > room && pixels > Smallest) {
        // max(room, 0) keeps a label narrower than its frame from giving a negative estimate; the
        // clamp then gives 11.
        pixels = std::clamp(designedPixels * std::max(room, 0) / designedWidth, Smallest,
                            designedPixels - 1);
        while (pixels > Smallest && width(pixels) > room)
            --pixels;
        // Stops below designedPixels, since the designed size is already known to be too wide.
        while (pixels + 1 < designedPixels && width(pixels + 1) <= room)
            ++pixels;
    }
    label->setFont(DesignedFont(pixels));
}

void KeepAltLettersFromEdits(QWidget* form) {
    // One filter, owned by the form, serves every edit and is deleted with the form.
    auto* filter = new AltLetterFilter(form);
    for (QLineEdit* edit : form->findChildren<QLineEdit*>())
        edit->installEventFilter(filter);
}
