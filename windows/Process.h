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

    // The bar runs from 0 to max; while it is within its first copies steps, which count the
    // web copies, the caption counts them ("Уменьшенные копии: 12 из 40"), and for the pages
    // it is the designed one.
    void Start(int max, int copies);
    void SetPosition(int position);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowCaption(int position);

    bool placed_ = false;
    int copies_ = 0;
};
