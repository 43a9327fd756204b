// The reading thread is detached and shares its state with the caller through a shared
// pointer, so a caller that stops waiting (the application is quitting) leaves it nothing that
// goes away under it. The waiting event loop is known to the thread only under the lock, and
// only while it runs.
#include "platform/ServedRead.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>

namespace {

// How long the window thread waits for a listing before it serves its events meanwhile: the
// usual folder is read within it, and then no event at all is handled during the change.
constexpr std::chrono::milliseconds QuietWait{10};
// A folder on a local volume that says it is small, or one that has not said yet, is waited for
// without events this long at most: a volume that is slow to give even the folder's size must
// not freeze the window either.
constexpr std::chrono::milliseconds SmallFolderWait{100};

struct Reading {
    std::mutex mutex;
    std::condition_variable changed;
    bool looked = false; // the folder's size is known
    bool small = false;
    bool done = false;
    std::exception_ptr failure;
    QEventLoop* loop = nullptr; // the caller's, while it waits in it
};

// A small folder on a share is not: its read waits on the server, and a window that waited
// quietly for it would freeze as long (a share whose every folder read takes 20 ms kept the
// window from its events twice that at each press of the create button).
bool LooksSmall(const QByteArray& folder) {
    struct stat info {};
    return ::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           FolderReadAtOnce(info.st_size) && OnLocalVolume(folder);
}

// Waiting in an event loop needs the application's own thread with its event dispatcher; a
// program without an application, or one that is closing down, simply reads.
bool CanServeEvents() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && !QCoreApplication::closingDown() &&
           QThread::currentThread() == application->thread() &&
           QAbstractEventDispatcher::instance() != nullptr;
}

} // namespace

bool FolderReadAtOnce(qint64 folderSize) {
    constexpr qint64 SmallFolderBytes = 32 * 1024;
    return folderSize > 0 && folderSize <= SmallFolderBytes;
}

bool OnLocalVolume(const QByteArray& folder) {
    struct statfs volume {};
    if (::statfs(folder.constData(), &volume) != 0)
        return false;
    switch (static_cast<unsigned long>(volume.f_type)) {
    case 0x65735546: // FUSE
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
    case 0x73757245: // Coda
        return false;
    default:
        return true;
    }
}

bool ReadServingEventsInto(const QByteArray& folder, const std::function<void()>& largeReadStarts,
                           std::function<void()> read) {
    if (!CanServeEvents()) {
        read();
        return true;
    }
    auto reading = std::make_shared<Reading>();
    std::thread([reading, folder, largeReadStarts, read = std::move(read)] {
        std::exception_ptr failure;
        try {
            const bool small = LooksSmall(folder);
            {
                const std::lock_guard lock(reading->mutex);
                reading->looked = true;
                reading->small = small;
            }
            reading->changed.notify_one();
            if (!small && largeReadStarts)
                largeReadStarts();
            read();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(reading->mutex);
        reading->failure = failure;
        reading->done = true;
        reading->changed.notify_one();
        // Delivered only inside loop->exec(); a loop that has ended is no longer known here.
        if (reading->loop)
            QMetaObject::invokeMethod(reading->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }).detach();

    std::unique_lock lock(reading->mutex);
    const auto done = [&reading] { return reading->done; };
    // A folder not yet known to be large is waited for quietly a little longer.
    if (!reading->changed.wait_for(lock, QuietWait, done))
        reading->changed.wait_for(lock, SmallFolderWait - QuietWait, [&reading] {
            return reading->done || (reading->looked && !reading->small);
        });
    if (!reading->done) {
        QEventLoop loop;
        reading->loop = &loop;
        lock.unlock();
        // Returns when the reader is done, or early when the application is told to quit.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        lock.lock();
        reading->loop = nullptr;
        if (!reading->done)
            return false;
    }
    if (reading->failure)
        std::rethrow_exception(reading->failure);
    return true;
}
