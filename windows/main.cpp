// Start-up: the application object, the four windows in their fixed order, the message loop.
#include "platform/ErrorReportingApplication.h"
#include "windows/StartUp.h"

int main(int argc, char** argv) {
    ErrorReportingApplication application(argc, argv);
    PrepareApplication(application);
    ProgramWindows windows;
    windows.Form1.show();
    return QApplication::exec();
}
