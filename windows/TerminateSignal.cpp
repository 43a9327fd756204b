// The handler only writes a byte to a pipe (all a signal handler may safely do); the window
// thread reads it through a socket notifier and closes the windows there.
#include "windows/TerminateSignal.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int wakeUp[2] = {-1, -1}; // read end, write end

extern "C" void OnTerminate(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
    errno = saved;
}

} // namespace

void CloseOnTerminateSignal(QWidget& mainWindow) {
    if (wakeUp[0] < 0) {
        if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        struct sigaction action {};
        action.sa_handler = OnTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }
    // Goes with the window: a later window (a test's) takes the signal over.
    auto* notifier = new QSocketNotifier(wakeUp[0], QSocketNotifier::Read, &mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, &mainWindow, [&mainWindow] {
        char bytes[16];
        while (::read(wakeUp[0], bytes, sizeof bytes) > 0) {
        }
        // A box or dialog closes first; its own event loop returns once this call has. A box
        // that will not close is left to the main window's close.
        QWidget* closed = nullptr;
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (modal == closed || modal == &mainWindow)
                break;
            closed = modal;
            modal->close();
        }
        mainWindow.close();
    });
}
