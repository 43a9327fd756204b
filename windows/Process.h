// The small window that shows how far a gallery run has come.
#pragma once

#include <QWidget>

#include <functional>
#include <utility>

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
    // Closing the window (its close box, Alt+F4) first asks stop, which tells whether it stopped
    // a run: the window then stays until the run has unwound, and whoever runs it hides it.
    void SetStopOnClose(std::function<bool()> stop) { stop_ = std::move(stop); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowCaption(int position);

    bool placed_ = false;
    int copies_ = 0;
    std::function<bool()> stop_;
};
