// SIGTERM (a session that logs out, `kill`) leaves the program as Ctrl+Q does: the windows close,
// a run or a removal under way stops or is left behind, and the program ends well.
#pragma once

class QWidget;

// From now on SIGTERM closes an open question or dialog (as its close box would: "Нет") and then
// mainWindow, on the window thread. A later call, for another window, adds that window.
void CloseOnTerminateSignal(QWidget& mainWindow);
