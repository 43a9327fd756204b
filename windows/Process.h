// The small window that shows how far a gallery run has come.
#pragma once

#include <QWidget>

class QProgressBar;

class TProcessForm : public QWidget {
    Q_OBJECT

public:
    // A parent keeps the window above its owner and lets the program end with the owner.
    explicit TProcessForm(QWidget* parent = nullptr);

    QProgressBar* ProgressBar;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool placed_ = false;
};
