// The signals are taken by a thread of their own with sigwait rather than by a handler: a
// handler runs only in a thread that comes back from the kernel, and the run's thread may be
// waiting in a volume that does not answer. Ending the process from another thread still
// frees every wait that a signal can end.
#include "windows/StopSignals.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// How long a stop may take before the user is told that the folder is what holds it.
constexpr std::time_t Patience = 2;

} // namespace

StopSignals::StopSignals() {
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int first = 0;
        bool told = false;
        for (;;) {
            int signal = 0;
            if (first == 0) {
                if (sigwait(&set, &signal) != 0)
                    continue;
                first = signal;
                received_ = signal;
                continue;
            }
            // After the first: a second one ends the process; meanwhile a run that has not come
            // to its pump is waiting on its folder, and the user learns how to leave at once.
            const timespec wait{Patience, 0};
            signal = sigtimedwait(&set, nullptr, &wait);
            if (signal > 0) {
                std::fflush(stdout);
                ::_exit(128 + first);
            }
            if (running_ && !told) {
                std::fputs("tessellon: папка не отвечает, сборка остановится, когда она "
                           "ответит; повторите Ctrl+C, чтобы выйти сразу (незаконченный файл "
                           "уберёт следующая сборка).\n",
                           stderr);
                told = true;
            }
        }
    }).detach();
}

int StopSignals::ExitStatus() {
    return 128 + Received();
}
