// Each look is a thread of its own, detached: one waiting on a volume that stopped answering
// holds nothing the window needs, and the program never waits for it. The thread posts its
// answer to the window only under the lock, and only while this lives.
#include "windows/CopiesLook.h"

#include "gallery/photos/MarkedCopies.h"

#include <QMetaObject>
#include <QObject>

#include <exception>
#include <mutex>
#include <thread>
#include <utility>

struct CopiesLook::Shared {
    std::mutex mutex;
    QObject* context = nullptr; // null once the look's owner is gone
    std::function<void(const QByteArray&, bool)> told;
};

CopiesLook::CopiesLook(QObject& context, std::function<void(const QByteArray&, bool)> told)
    : shared_(std::make_shared<Shared>()) {
    shared_->context = &context;
    shared_->told = std::move(told);
}

CopiesLook::~CopiesLook() {
    const std::lock_guard lock(shared_->mutex);
    shared_->context = nullptr;
}

void CopiesLook::Look(const QByteArray& folder) {
    std::thread([shared = shared_, folder] {
        bool holds = false;
        try {
            holds = HoldsMarkedCopies(folder.toStdString());
        } catch (const std::exception&) {
            // Out of memory for a name: nothing is known, and nothing changes.
        }
        const std::lock_guard lock(shared->mutex);
        if (shared->context)
            QMetaObject::invokeMethod(
                shared->context,
                [shared, folder, holds] {
                    {
                        const std::lock_guard lock(shared->mutex);
                        if (!shared->context)
                            return;
                    }
                    shared->told(folder, holds);
                },
                Qt::QueuedConnection);
    }).detach();
}
