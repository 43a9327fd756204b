// A text that acts as a link: a click, Enter or Space activates it; it takes the focus by Tab,
// shows a focus frame only while it has it, and screen readers meet it as a link by its text.
#pragma once

#include <QLabel>

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

    // What a click, Enter, Space or a screen reader's "press" does.
    void Activate();

signals:
    void Activated();
    // The pointer moved over the label: with mouse tracking on, also with no button held.
    void MouseMoved();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
