// Ctrl+C and SIGTERM during a terminal build: the first one asks the build to stop at its next
// pump, as closing the window does; a second one ends the process at once.
#pragma once

#include <atomic>

class StopSignals {
public:
    // Blocks SIGINT and SIGTERM in this thread and every thread started from it after, and
    // starts the thread that waits for them. Make it before any other thread.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked to stop, 0 while none has.
    static int Received() { return received_.load(std::memory_order_relaxed); }
    // The exit status for the signal received: 130 for SIGINT, 143 for SIGTERM.
    static int ExitStatus();
    // Whether a run is under way: a stop asked meanwhile that takes long says why on stderr.
    static void SetRunning(bool running) { running_ = running; }

private:
    static inline std::atomic<int> received_{0};
    static inline std::atomic<bool> running_{false};
};
