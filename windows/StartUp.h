// What every start of the program does, shared by main() and the start-up benchmark.
#pragma once

#include "windows/Help.h"
#include "windows/Main.h"
#include "windows/Process.h"
#include "windows/firstRun.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QApplication;

// Names the application, loads Qt's Russian texts and names the desktop entry.
void PrepareApplication(QApplication& application);

// The four windows in their fixed order of creation. The secondary ones are owned by the main
// one: they stay above it, and closing the main window alone ends the program. Members are
// destroyed in reverse, so the dialogs go before the window that parents them.
struct ProgramWindows {
    // Starts in the current folder.
    ProgramWindows();
    // Starts in startFolder when given (see EnterStartFolder), else in the current folder.
    explicit ProgramWindows(const std::optional<QByteArray>& startFolder);

    // Shows the main window, and over it the notice when the start folder could not be used.
    void Show();

    TForm1 Form1;
    ThelpForm helpForm{&Form1};
    TProcessForm ProcessForm{&Form1};
    TFirstRunForm FirstRunForm{&Form1};
    // Why the start folder is not the one shown; empty when it is.
    QString startNotice;
};
