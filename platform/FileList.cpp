// Every change reads first and commits after, so a folder that cannot be listed leaves the
// list exactly as it was. A large folder is read on a thread of its own; the window thread waits
// for it in an event loop of its own that serves paints, timers and posted calls but holds back
// keys and clicks, so the user cannot start another change in the middle of one.
#include "platform/FileList.h"

#include "platform/FolderEntries.h"
#include "platform/ListEntryDelegate.h"
#include "platform/NameOrder.h"
#include "platform/WildcardMask.h"

#include <QAbstractEventDispatcher>
#include <QAbstractListModel>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// How long the window thread waits for a listing before it serves its events meanwhile: the
// usual folder is read within it, and then no event at all is handled during the change.
constexpr std::chrono::milliseconds QuietWait{10};

// The reading thread's result, handed over under the mutex.
struct Listing {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QList<FolderEntry> entries;
    std::exception_ptr failure;
};

bool LooksSmall(const QByteArray& folder) {
    struct stat info {};
    return ::stat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           FileList::ReadAtOnce(info.st_size);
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

// The shown names and their bytes, in list order; read-only for the view.
class FileListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(entries_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= entries_.size())
            return {};
        if (role == Qt::DisplayRole)
            return entries_[index.row()].text;
        return {};
    }

    void Reset(QList<FolderEntry> entries) {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
    }
    const QList<FolderEntry>& Entries() const { return entries_; }

private:
    QList<FolderEntry> entries_;
};

FileList::FileList(QWidget* parent) : QListView(parent), model_(new FileListModel(this)) {
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new ListEntryDelegate(EntryHeight, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// A change made by a timer or a posted call while the names were read (the mask, say) is
// in effect when this one commits: the names are read again when the mask they were read with
// is no longer the list's.
void FileList::SetFolder(const QByteArray& absPath) {
    // absPath may name a member of the caller that a call made meanwhile changes.
    const QByteArray folder = absPath;
    const QPointer<FileList> alive(this);
    QList<FolderEntry> entries;
    QString mask;
    do {
        mask = mask_;
        entries = ReadServingEvents(folder, mask);
        if (!alive)
            return;
    } while (mask != mask_);
    folder_ = folder;
    Show(std::move(entries));
}

void FileList::SetMask(const QString& newMask) {
    if (newMask == mask_)
        return;
    const QString mask = newMask; // as the folder in SetFolder
    const QPointer<FileList> alive(this);
    QList<FolderEntry> entries;
    QByteArray folder;
    do {
        folder = folder_;
        entries = folder.isEmpty() ? QList<FolderEntry>() : ReadServingEvents(folder, mask);
        if (!alive)
            return;
    } while (folder != folder_);
    mask_ = mask;
    Show(std::move(entries));
}

// A folder whose own size says it holds at most a few thousand names is read at once: that
// takes a few milliseconds, less than starting a thread the first time. A size of 0 says
// nothing (some network file systems) and counts as large.
bool FileList::ReadAtOnce(qint64 folderSize) {
    constexpr qint64 SmallFolderBytes = 32 * 1024;
    return folderSize > 0 && folderSize <= SmallFolderBytes;
}

QList<FolderEntry> FileList::ReadServingEvents(const QByteArray& folder, const QString& mask) {
    if (!CanServeEvents() || LooksSmall(folder))
        return ListEntriesMatching(folder, mask);
    Listing listing;
    QEventLoop loop;
    {
        // Joined at the end of this block, on every way out, before loop and listing go. The
        // reader has copies of its own of the folder and the mask.
        const std::jthread reader([&listing, &loop, folder, mask] {
            QList<FolderEntry> entries;
            std::exception_ptr failure;
            try {
                if (ReadingThreadStarts)
                    ReadingThreadStarts();
                entries = ListEntriesMatching(folder, mask);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                const std::lock_guard lock(listing.mutex);
                listing.entries = std::move(entries);
                listing.failure = failure;
                listing.done = true;
            }
            listing.finished.notify_one();
            // Delivered only inside loop.exec(); if the loop never runs, its end drops it.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        std::unique_lock lock(listing.mutex);
        if (!listing.finished.wait_for(lock, QuietWait, [&] { return listing.done; })) {
            lock.unlock();
            // Returns when the reader is done, or early when the application is told to exit;
            // the reader is then waited for without serving events.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (listing.failure)
        std::rethrow_exception(listing.failure);
    return std::move(listing.entries);
}

QStringList FileList::Names() const {
    QStringList names;
    names.reserve(model_->Entries().size());
    for (const FolderEntry& entry : model_->Entries())
        names.append(entry.text);
    return names;
}

QList<QByteArray> FileList::NameBytes() const {
    QList<QByteArray> names;
    names.reserve(model_->Entries().size());
    for (const FolderEntry& entry : model_->Entries())
        names.append(entry.bytes);
    return names;
}

QList<FolderEntry> FileList::ListEntriesMatching(const QByteArray& folder, const QString& mask) {
    QList<FolderEntry> entries =
        VisibleEntryBytes(folder, EntryKind::File,
                          [&mask](const QString& name) { return MatchesWildcard(name, mask); });
    QStringList texts;
    texts.reserve(entries.size());
    for (const FolderEntry& entry : std::as_const(entries))
        texts.append(entry.text);
    QList<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const qsizetype at : LocaleOrder(texts))
        sorted.append(std::move(entries[at]));
    // Names that show alike (two bytes that are not UTF-8, both shown as U+FFFD) stand next
    // to each other in that order; they then go in the order of their bytes, not in the order
    // the file system reports them.
    const auto showsAlike = [](const FolderEntry& a, const FolderEntry& b) {
        return a.text == b.text;
    };
    for (auto run = sorted.begin(); run != sorted.end();) {
        run = std::adjacent_find(run, sorted.end(), showsAlike);
        if (run == sorted.end())
            break;
        auto end = run + 1;
        while (end != sorted.end() && end->text == run->text)
            ++end;
        std::sort(run, end,
                  [](const FolderEntry& a, const FolderEntry& b) { return a.bytes < b.bytes; });
        run = end;
    }
    return sorted;
}

QStringList FileList::ListMatching(const QString& folder, const QString& mask) {
    QStringList names;
    for (const FolderEntry& entry : ListEntriesMatching(folder, mask))
        names.append(entry.text);
    return names;
}

void FileList::Show(QList<FolderEntry> entries) {
    model_->Reset(std::move(entries));
}
