// The run's thread and the window thread share only the flags below; every call of the run that
// shows or asks something waits for the window thread to do it.
#include "windows/GalleryRunThread.h"

#include "gallery/base/Errors.h"
#include "gallery/run/GalleryRun.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

struct GalleryRunThread::Shared {
    std::atomic<bool> stop{false}; // asked by the windows; the run also shows nothing more
    std::atomic<int> position{-1}; // the progress not yet shown
    std::mutex mutex;              // for the two below
    bool ended = false;
    bool leftBehind = false;
    std::exception_ptr failure; // what the run threw, once ended
};

namespace {

// How often the window thread looks at the run while it waits: the progress bar moves no more
// often than this, and a run that ended is noticed within it.
constexpr std::chrono::milliseconds LookInterval(10);

std::atomic<int> runsLeftBehind{0};

// The run's side: each call is done by the windows on their thread, the run waiting meanwhile;
// the progress goes by a flag the windows read, so a page costs no wait for them.
class ThreadHost final : public TRunHost {
public:
    ThreadHost(std::shared_ptr<GalleryRunThread::Shared> shared, TRunWindows& windows,
               QObject& context)
        : shared_(std::move(shared)), windows_(windows), context_(context) {}

    void ShowNotice(const std::string& text) override {
        OnWindowThread([&] { windows_.ShowNotice(text); });
    }
    void ShowProgress(int max, int copies) override {
        OnWindowThread([&] { windows_.ShowProgress(max, copies); });
    }
    void SetProgress(int position) override {
        shared_->position.store(position, std::memory_order_relaxed);
    }
    void HideProgress() override {
        OnWindowThread([&] { windows_.HideProgress(); });
    }
    bool AskYesNo(const std::string& text, const std::string& caption, TYesDoes kind) override {
        bool yes = false;
        OnWindowThread([&] { yes = windows_.AskYesNo(text, caption, kind); });
        return yes;
    }
    void OpenDocument(const std::string& fileName) override {
        OnWindowThread([&] { windows_.OpenDocument(fileName); });
    }
    void PumpMessages() override {
        if (shared_->stop.load(std::memory_order_relaxed))
            throw ERunStopped();
    }

private:
    // Nothing more is shown or asked once the windows asked the run to stop: they may be gone
    // by the time the call would be done.
    template <class Call> void OnWindowThread(Call call) {
        if (shared_->stop.load())
            return;
        QMetaObject::invokeMethod(
            &context_,
            [&call, shared = shared_] {
                if (!shared->stop.load())
                    call();
            },
            Qt::BlockingQueuedConnection);
    }

    std::shared_ptr<GalleryRunThread::Shared> shared_;
    TRunWindows& windows_;
    QObject& context_;
};

} // namespace

GalleryRunThread::GalleryRunThread(TRunWindows& windows, QObject& context)
    : windows_(windows), context_(context) {}

GalleryRunThread::~GalleryRunThread() {
    if (thread_.joinable())
        thread_.join();
    if (!shared_)
        return;
    // A run left behind may be waiting for a call of its own to be done here: each is taken
    // and answered with nothing shown until the run comes to its end.
    shared_->stop = true;
    for (;;) {
        {
            const std::lock_guard lock(shared_->mutex);
            if (shared_->ended)
                break;
        }
        QCoreApplication::sendPostedEvents(&context_, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void GalleryRunThread::Run(const TGallerySettings& settings) {
    Run([settings](TRunHost& host) { BuildGallery(settings, host); });
}

void GalleryRunThread::Run(std::function<void(TRunHost&)> work) {
    const auto shared = std::make_shared<Shared>();
    shared_ = shared;
    leftBehind_ = false;
    thread_ = std::thread([shared, work = std::move(work),
                           host = std::make_unique<ThreadHost>(shared, windows_, context_)] {
        std::exception_ptr failure;
        try {
            work(*host);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(shared->mutex);
        shared->failure = std::move(failure);
        shared->ended = true;
        if (shared->leftBehind)
            --runsLeftBehind;
    });

    QEventLoop loop;
    QTimer look;
    look.setInterval(LookInterval);
    bool ended = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (const int position = shared->position.exchange(-1); position >= 0)
            windows_.SetProgress(position);
        {
            const std::lock_guard lock(shared->mutex);
            ended = shared->ended;
        }
        if (ended || leftBehind_)
            loop.quit();
    });
    look.start();
    loop.exec();

    if (!ended) {
        thread_.detach();
        return;
    }
    thread_.join();
    // A run works in its picture folder (the engine's names are relative to it). Once it has
    // ended the process keeps no folder current, so a card can be ejected with the window open.
    [[maybe_unused]] const int left = ::chdir("/");
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

void GalleryRunThread::Stop() {
    if (shared_)
        shared_->stop = true;
}

void GalleryRunThread::StopOrLeaveBehindAfter(std::chrono::milliseconds wait) {
    if (!shared_)
        return;
    shared_->stop = true;
    QTimer::singleShot(wait, &context_, [this, run = shared_] {
        if (shared_ == run)
            LeaveBehind();
    });
}

void GalleryRunThread::LeaveBehind() {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->ended || shared_->leftBehind)
        return;
    shared_->leftBehind = true;
    ++runsLeftBehind;
    leftBehind_ = true;
}

bool GalleryRunThread::AnyLeftBehind() {
    return runsLeftBehind.load() > 0;
}
