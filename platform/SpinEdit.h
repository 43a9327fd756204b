// The spin edit: a line edit with two arrow buttons that keeps its number as text, refuses
// typed keys other than digits and signs, and brings the text into 1..99 only when it is left.
#pragma once

#include <QLineEdit>
#include <optional>

class QToolButton;

class SpinEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int Minimum = 1;
    static constexpr int Maximum = 99;
    static constexpr int Step = 1;

    explicit SpinEdit(QWidget* parent = nullptr);

    // The number the text spells, or Minimum when it spells none; not brought into range.
    int Value() const;
    // Shows value brought into Minimum..Maximum.
    void SetValue(int value);
    // One arrow step: Value() plus or minus Step, held within Minimum..Maximum.
    void StepBy(int steps);

protected:
    // Typed text: digits, "+", "-" and the locale's decimal separator only, plus control keys
    // and Ctrl shortcuts; Enter and everything else beep. Up and Down step.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Leaving the edit brings a number outside the range to its nearer end.
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Leading blanks, an optional sign, decimal digits or hexadecimal ones after "$" or "0x",
    // nothing after them, within 32 bits.
    static std::optional<int> SpelledNumber(const QString& text);
    bool MayType(const QString& text) const;
    void PlaceButtons();

    QToolButton* up_;
    QToolButton* down_;
};
