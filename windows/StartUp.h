// What every start of the program does, shared by main() and the start-up benchmark.
#pragma once

#include "windows/Help.h"
#include "windows/Main.h"
#include "windows/Process.h"
#include "windows/firstRun.h"

class QApplication;

// Names the application, loads Qt's Russian texts and names the desktop entry.
void PrepareApplication(QApplication& application);

// The four windows in their fixed order of creation. The secondary ones are owned by the main
// one: they stay above it, and closing the main window alone ends the program. Members are
// destroyed in reverse, so the dialogs go before the window that parents them.
struct ProgramWindows {
    ProgramWindows();

    TForm1 Form1;
    ThelpForm helpForm{&Form1};
    TProcessForm ProcessForm{&Form1};
    TFirstRunForm FirstRunForm{&Form1};
};
