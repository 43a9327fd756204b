// A message box whose text a screen reader hears without the line breaks that open or close it.
#pragma once

#include <QMessageBox>

class SpokenMessageBox : public QMessageBox {
    Q_OBJECT

public:
    // text is shown exactly as given.
    SpokenMessageBox(Icon icon, const QString& caption, const QString& text,
                     StandardButtons buttons, QWidget* parent);

    // text without the line breaks at its ends: what a screen reader reads of it.
    static QString Spoken(const QString& text);
};
