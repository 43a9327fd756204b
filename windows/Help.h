// The about dialog: version, purpose, the maker's addresses and a link to the home page.
#pragma once

#include <QDialog>

class LinkLabel;
class QFrame;
class QLabel;
class QPushButton;

class ThelpForm : public QDialog {
    Q_OBJECT

public:
    explicit ThelpForm(QWidget* parent = nullptr);

    QPushButton* Button1;
    QFrame* Panel1;
    QLabel* Label2;
    QLabel* Label3;
    LinkLabel* Label5;
    QFrame* Panel2;
    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label4;

public slots:
    // Every way out ends the modal show with Cancel (2), as the "Ok" button does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Button1Click();
    void Label5Click();
    void FormActivate();

    bool placed_ = false;
};
