// No validator on purpose: pasted text is kept whatever it holds, and only key presses are
// filtered, as the old control did.
#include "platform/SpinEdit.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cstdint>

namespace {

// Screen readers meet the edit as a spin button with its number; the arrows are the value's
// steps, not controls of their own, as with Qt's own spin box.
class AccessibleSpinEdit : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleSpinEdit(SpinEdit* edit) : QAccessibleWidget(edit, QAccessible::SpinBox) {}

    SpinEdit* Edit() const { return static_cast<SpinEdit*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // The value spoken is the raw text. A reader therefore hears what is shown, even when it is
    // out of range or spells no number.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return Edit()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // Read through Value(), so empty or unreadable text reports Minimum. A value set here is
    // clamped by SetValue: 150 shows as 99, and a non-number (toInt gives 0) shows as 1.
    QVariant currentValue() const override { return Edit()->Value(); }
    void setCurrentValue(const QVariant& value) override { Edit()->SetValue(value.toInt()); }
    QVariant maximumValue() const override { return SpinEdit::Maximum; }
    QVariant minimumValue() const override { return SpinEdit::Minimum; }
    QVariant minimumStepSize() const override { return SpinEdit::Step; }
};

// Returns null for every other class, so Qt's own factories still answer for them.
QAccessibleInterface* SpinEditFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("SpinEdit") && object && object->isWidgetType())
        return new AccessibleSpinEdit(static_cast<SpinEdit*>(object));
    return nullptr;
}

} // namespace

// The value interface lets a screen reader read the number and set it directly; any other
// interface kind goes to the plain widget's answer.
SpinEdit::SpinEdit(QWidget* parent)
    : QLineEdit(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    // The static's initializer installs the factory once per process, at the first edit built,
    // whichever thread builds it.
    static const bool factoryInstalled = (QAccessible::installFactory(SpinEditFactory), true);
    Q_UNUSED(factoryInstalled);
    // Each text change, typed, pasted or set, is announced as a value change; the event is built
    // only while an accessibility client listens.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent change(this, Value());
            QAccessible::updateAccessibility(&change);
        }
    });
    const auto setUp = [this](QToolButton* button, Qt::ArrowType arrow, int steps) {
        button->setArrowType(arrow);
        button->setFocusPolicy(Qt::NoFocus);
        // Auto-repeat makes a held arrow emit clicked again and again, one StepBy each.
        button->setAutoRepeat(true);
        button->setCursor(Qt::ArrowCursor);
        // Like the old control, pressing an arrow puts the keyboard focus into the edit.
        connect(button, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
        connect(button, &QToolButton::clicked, this, [this, steps] { StepBy(steps); });
    };
    setUp(up_, Qt::UpArrow, Step);
    setUp(down_, Qt::DownArrow, -Step);
    up_->setObjectName(QStringLiteral("upButton"));
    down_->setObjectName(QStringLiteral("downButton"));
    up_->setAccessibleName(QStringLiteral("Больше"));
    down_->setAccessibleName(QStringLiteral("Меньше"));
    PlaceButtons();
}

// Examples: "  $1F" gives 31, "150" gives 150, and "abc" or "" gives 1.
int SpinEdit::Value() const {
    return SpelledNumber(text()).value_or(Minimum);
}

// SetValue(0) shows "1" and SetValue(250) shows "99".
void SpinEdit::SetValue(int value) {
    setText(QString::number(std::clamp(value, Minimum, Maximum)));
}

void SpinEdit::StepBy(int steps) {
    // Summed in 64 bits because Value() may be as large as INT32_MAX when the text is
    // "2147483647". For example, "500" stepped by 1 gives 501, clamped to 99, and "-5" stepped by
    // 1 gives -4, clamped to 1.
    const std::int64_t next = std::int64_t(Value()) + std::int64_t(steps) * Step;
    SetValue(int(std::clamp<std::int64_t>(next, Minimum, Maximum)));
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        StepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Ctrl and Meta combinations pass unfiltered, so copy, paste and select-all still work.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Accepted after the beep, so Enter goes no further up to the parent widgets.
    if (enter || (!shortcut && !MayType(event->text()))) {
        QApplication::beep();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SpinEdit::inputMethodEvent(QInputMethodEvent* event) {
    // An event that only updates the preedit has an empty commit string, which all_of accepts.
    if (!MayType(event->commitString())) {
        QApplication::beep();
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event) {
    // A popup (the context menu) or another window taking the focus is no leaving.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        // Only a number out of range is rewritten: "0" and "-3" become "1", and "120" becomes
        // "99". Text spelling no number, or an in-range spelling like "$0A", stays as typed.
        if (const std::optional<int> number = SpelledNumber(text());
            number && (*number < Minimum || *number > Maximum))
            SetValue(*number);
    }
    QLineEdit::focusOutEvent(event);
}

void SpinEdit::resizeEvent(QResizeEvent* event) {
    // The base resizes first, so the buttons are placed for the new size.
    QLineEdit::resizeEvent(event);
    PlaceButtons();
}

std::optional<int> SpinEdit::SpelledNumber(const QString& text) {
    qsizetype at = 0;
    while (at < text.size() && text[at] == u' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    int base = 10;
    // "0x" alone moves at to the end and yields nothing; a lone "0" stays decimal.
    if (at < text.size() && text[at] == u'$') {
        base = 16;
        ++at;
    } else if (at + 1 < text.size() && text[at] == u'0' &&
               (text[at + 1] == u'x' || text[at + 1] == u'X')) {
        base = 16;
        at += 2;
    }
    if (at == text.size())
        return std::nullopt;
    const std::int64_t limit = negative ? std::int64_t(INT32_MAX) + 1 : INT32_MAX;
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        // base doubles as "no digit": any other character fails the test below, and so does a
        // letter a–f in base 10, since 10 >= 10. Trailing blanks therefore fail.
        int digit = base;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit >= base)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        // Checked after every digit, so the magnitude stays at most 2^31 and the next step (times
        // 16, plus 15) cannot overflow 64 bits.
        if (magnitude > limit)
            return std::nullopt;
    }
    // "-0x80000000" reaches the limit exactly, 2147483648, and negated it is INT32_MIN.
    return int(negative ? -magnitude : magnitude);
}

bool SpinEdit::MayType(const QString& text) const {
    const QString decimalPoint = QLocale().decimalPoint();
    return std::all_of(text.begin(), text.end(), [&decimalPoint](QChar c) {
        // Keys with empty or non-printing text (Shift, Home, Backspace) pass; CR and LF do not.
        return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || decimalPoint.contains(c) ||
               (!c.isPrint() && c != u'\r' && c != u'\n');
    });
}

void SpinEdit::PlaceButtons() {
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // Example: height 24 and frame 1 give width 13 and inner 22, split 11 and 11. Height 25 gives
    // inner 23, split 11 and 12, so the odd pixel goes to the down arrow.
    const int buttonWidth = std::max(11, height() / 2 + 1);
    const int inner = std::max(2, height() - 2 * frame);
    const int x = width() - frame - buttonWidth;
    up_->setGeometry(x, frame, buttonWidth, inner / 2);
    down_->setGeometry(x, frame + inner / 2, buttonWidth, inner - inner / 2);
    // The right margin keeps the text from running under the buttons.
    setTextMargins(0, 0, buttonWidth, 0);
}
