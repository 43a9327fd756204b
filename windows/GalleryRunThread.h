// A gallery run on a thread of its own. A file system may take a second over a sync (a card, a
// share) or stop answering altogether (a share gone, a FUSE volume hung); the windows are served
// meanwhile and can be closed. The run reaches the windows only through its host, whose calls
// are carried over to the window thread; the windows reach the run only by asking it to stop.
#pragma once

#include "gallery/base/GallerySettings.h"
#include "gallery/base/RunHost.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class QObject;

class GalleryRunThread {
public:
    // windows: what the run shows and asks, done on the window thread; context: an object of
    // the window thread, alive as long as this, that the run's calls are carried to.
    GalleryRunThread(TRunWindows& windows, QObject& context);
    GalleryRunThread(const GalleryRunThread&) = delete;
    GalleryRunThread& operator=(const GalleryRunThread&) = delete;
    // Waits for a run left behind to end, answering its calls with nothing shown.
    ~GalleryRunThread();

    // Builds the gallery on the run's thread and serves the window thread's events until the
    // run ends; what the run threw is thrown here, ERunStopped included. Returns at once,
    // without a failure, when the run is left behind. A run that ended leaves "/" current.
    void Run(const TGallerySettings& settings);
    // The same for other work on a folder that may not answer (taking a gallery back): work
    // runs on the run's thread with the run's host, and must own all it uses, since a run left
    // behind outlives the caller.
    void Run(std::function<void(TRunHost&)> work);
    // The run stops at its next pump; from now on it shows and asks nothing.
    void Stop();
    // For a window that closes: the run stops at its next pump, and when it has not come to one
    // after wait (a file system that does not answer), Run returns and the run is left to end
    // on its own. Only the run under way now is ever left behind, not one started later.
    void StopOrLeaveBehindAfter(std::chrono::milliseconds wait);

    // Whether a run left behind has still not ended: the process must then end without
    // tearing down what the run may still touch.
    static bool AnyLeftBehind();

    struct Shared;

private:
    void LeaveBehind();

    TRunWindows& windows_;
    QObject& context_;
    std::shared_ptr<Shared> shared_; // of the run under way or the last one
    std::thread thread_;
    bool leftBehind_ = false;
};
