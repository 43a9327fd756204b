// Start-up: the application object, the four windows in their fixed order, the message loop.
#include "platform/ErrorReportingApplication.h"
#include "windows/BuildGalleryCommand.h"
#include "windows/GalleryRunThread.h"
#include "windows/RemoveGalleryCommand.h"
#include "windows/StartFolder.h"
#include "windows/StartOptions.h"
#include "windows/StartUp.h"
#include "windows/TerminateSignal.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

int main(int argc, char** argv) {
    // Taken before Qt reads the command line: no display is needed for them.
    if (const std::optional<int> status = RemoveGalleryFromCommandLine(argc, argv))
        return *status;
    if (const std::optional<int> status = BuildGalleryFromCommandLine(argc, argv))
        return *status;
    if (const std::optional<int> status = StartOptionsFromCommandLine(argc, argv))
        return *status;
    ErrorReportingApplication application(argc, argv);
    PrepareApplication(application);
    // Qt has taken its own options out of argc and argv by now.
    const StartArguments arguments = ReadStartArguments(argc, argv);
    for (const QString& line : arguments.ignored)
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    ProgramWindows windows(arguments.folder);
    // Before Show: it may open the start folder's notice, which SIGTERM closes too.
    CloseOnTerminateSignal(windows.Form1);
    windows.Show();
    const int status = QApplication::exec();
    // A run left behind in a file system that does not answer still refers to the windows:
    // they are not taken down under it. Only the program's own output is flushed: a web copy
    // left behind holds its photo's stream locked while it waits on the volume, and flushing
    // every stream would wait with it.
    if (GalleryRunThread::AnyLeftBehind()) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}
