// The agreement dialog: the terms of use, a button to accept them and one to leave the program.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QToolButton;

class TFirstRunForm : public QDialog {
    Q_OBJECT

public:
    // The modal show ends with one of these; the caller ends the program on ExitResult.
    static constexpr int AcceptResult = -1;
    static constexpr int ExitResult = 1;
    static constexpr int CancelResult = 2;

    explicit TFirstRunForm(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;
    QLabel* logo;
    QLabel* Label1;
    QLabel* Label2;
    QFrame* Bevel1;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QLabel* Label3;

public slots:
    // Close box, system menu and Esc all end the modal show with Cancel (2), not QDialog's 0.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SpeedButton2Click();
    void SpeedButton1Click();
    void FormCreate();

    bool placed_ = false;
};
