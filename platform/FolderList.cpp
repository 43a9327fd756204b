// SetFolder reads the sub-folders and lets the file list read its names before it touches its
// own entries, so whichever read fails, nothing is half changed. Both read through
// ReadServingEvents, so a slow share or a folder of 200,000 entries does not freeze the window.
// The current folder is watched through inotify; the watch is set by the reading thread before
// it lists the folder, so no change after the listing goes unreported, and a volume that does
// not answer never holds the window thread.
#include "platform/FolderList.h"

#include "platform/ErrorReportingApplication.h"
#include "platform/FileList.h"
#include "platform/FolderEntries.h"
#include "platform/FolderPath.h"
#include "platform/ListEntryDelegate.h"
#include "platform/NameOrder.h"
#include "platform/PixelPicture.h"
#include "platform/PlatformError.h"
#include "platform/ServedRead.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int PathRole = Qt::UserRole; // the entry's folder, as bytes

// What changes the lists' names, and what says the folder itself has gone.
constexpr std::uint32_t NameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t GoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

QByteArray ParentFolder(const QByteArray& folder) {
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

} // namespace

// The inotify descriptor, closed once neither the list nor a reading thread holds it.
struct FolderList::Watch {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() {
        if (fd >= 0)
            ::close(fd);
    }
};

struct FolderList::SubFolder {
    QByteArray name;
    QString text;
};

FolderList::FolderList(QWidget* parent)
    : QListWidget(parent), openPicture_(PixelPicture(QStringLiteral(":/platform/folder-open.png"))),
      closedPicture_(PixelPicture(QStringLiteral(":/platform/folder-closed.png"))),
      watch_(std::make_shared<Watch>()) {
    setItemDelegate(new ListEntryDelegate(EntryHeight, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    follow_ = new QTimer(this);
    follow_->setSingleShot(true);
    follow_->setInterval(FollowDelayMs);
    connect(follow_, &QTimer::timeout, this, &FolderList::Follow);
    if (watch_->fd >= 0) {
        reported_ = new QSocketNotifier(watch_->fd, QSocketNotifier::Read, this);
        connect(reported_, &QSocketNotifier::activated, this, [this] {
            // Changes that keep coming are read at most once per delay, not put off for ever.
            if (TakeReportedChanges() && !follow_->isActive())
                follow_->start();
        });
    }
}

FolderList::~FolderList() = default;

QString FolderList::Folder() const {
    return ReadablePath(folder_);
}

// A call made meanwhile by a timer or a posted call may change the folder first; this one then
// still commits its own, as it was asked last.
void FolderList::SetFolder(const QByteArray& path) {
    const QByteArray folder = AbsoluteFolderPath(path);
    const QPointer<FolderList> alive(this);
    struct Read {
        QList<FolderEntry> entries;
        int watch = -1;
        bool reportsAll = false;
    };
    // What the current folder's watch reports from here on is what this read may not show.
    TakeReportedChanges();
    const bool changedBefore = std::exchange(changed_, false);
    const bool goneBefore = std::exchange(gone_, false);
    bool committed = false;
    ++reading_;
    const auto readDone = qScopeGuard([&] {
        if (!alive)
            return;
        --reading_;
        if (!committed) {
            changed_ = changed_ || changedBefore;
            gone_ = gone_ || goneBefore;
        }
    });
    std::optional<Read> read = ReadServingEvents<Read>(
        folder, ReadingThreadStarts, [folder, watch = watch_, current = watched_] {
            Read result;
            if (watch->fd >= 0)
                result.watch = ::inotify_add_watch(watch->fd, folder.constData(),
                                                   NameEvents | GoneEvents | IN_ONLYDIR);
            try {
                result.entries = VisibleEntryBytes(folder, EntryKind::Folder,
                                                   [](const QString&) { return true; });
            } catch (...) {
                // The current folder's own watch stays: its folder is still shown.
                if (result.watch >= 0 && result.watch != current)
                    ::inotify_rm_watch(watch->fd, result.watch);
                throw;
            }
            // inotify hears only the changes made through this kernel: not those of a share's
            // other clients, nor those a FUSE daemon makes behind the kernel's back.
            result.reportsAll = result.watch >= 0 && OnLocalVolume(folder);
            return result;
        });
    if (!read || !alive)
        return;
    // A watch of another folder than the current one is dropped unless this call commits.
    const auto dropWatch = qScopeGuard([&] {
        if (!committed && alive && read->watch >= 0 && read->watch != watched_)
            ::inotify_rm_watch(watch_->fd, read->watch);
    });
    if (folder == folder_)
        return;
    const QList<FolderEntry> entries = std::move(read->entries);
    QStringList texts;
    QList<QByteArray> bytes;
    texts.reserve(entries.size());
    bytes.reserve(entries.size());
    for (const FolderEntry& entry : entries) {
        texts.append(ReadableName(entry.bytes));
        bytes.append(entry.bytes);
    }
    QList<SubFolder> subFolders;
    subFolders.reserve(entries.size());
    for (const qsizetype at : LocaleOrder(texts, bytes))
        subFolders.append({entries[at].bytes, texts[at]});
    if (fileList_) {
        fileList_->SetFolder(folder);
        if (!alive)
            return;
    }
    committed = true;
    folder_ = folder;
    // What was reported while the folder was read is not lost: of the current watch, when the
    // folder is the same, else of the new one.
    TakeReportedChanges();
    if (read->watch != watched_) {
        if (watched_ >= 0)
            ::inotify_rm_watch(watch_->fd, watched_);
        watched_ = read->watch;
        const std::uint32_t meanwhile = unclaimed_.value(watched_, 0);
        changed_ = (meanwhile & NameEvents) != 0;
        gone_ = (meanwhile & GoneEvents) != 0;
    }
    unclaimed_.clear();
    reportsAll_ = read->reportsAll;
    if ((changed_ || gone_) && !follow_->isActive())
        follow_->start();
    Show(subFolders);
    emit FolderChanged(folder_);
}

void FolderList::Reread() {
    if (folder_.isEmpty())
        return;
    const QByteArray folder = folder_;
    folder_.clear(); // SetFolder reads only a folder other than the current one
    try {
        SetFolder(folder);
    } catch (...) {
        folder_ = folder;
        throw;
    }
}

void FolderList::CatchUp() {
    if (folder_.isEmpty())
        return;
    TakeReportedChanges();
    if (changed_ || gone_ || !reportsAll_)
        Reread();
}

bool FolderList::TakeReportedChanges() {
    if (watch_->fd < 0)
        return false;
    bool concerns = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(watch_->fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                changed_ = concerns = true; // lost changes: the folder is read again
            } else if (event.wd != watched_ || watched_ < 0) {
                unclaimed_[event.wd] |= event.mask;
            } else if (event.mask & GoneEvents) {
                gone_ = concerns = true;
            } else if (event.mask & NameEvents) {
                changed_ = concerns = true;
            }
        }
    }
    return concerns;
}

void FolderList::HoldFollowing(bool hold) {
    held_ = hold;
    if (!held_ && (changed_ || gone_) && !follow_->isActive())
        follow_->start();
}

void FolderList::Follow() {
    if (held_ || folder_.isEmpty() || !(changed_ || gone_))
        return;
    if (reading_ > 0) {
        follow_->start(); // after the change under way
        return;
    }
    const QPointer<FolderList> alive(this);
    for (QByteArray folder = folder_;; folder = ParentFolder(folder)) {
        try {
            if (folder == folder_)
                Reread();
            else
                SetFolder(folder);
            return;
        } catch (const PlatformError&) {
            // Gone: the folder above it, up to the root.
        }
        if (!alive || folder == "/")
            return;
    }
}

void FolderList::SetFileList(FileList* fileList) {
    fileList_ = fileList;
    if (fileList_ && !folder_.isEmpty())
        fileList_->SetFolder(folder_);
}

void FolderList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (QListWidgetItem* entry = itemAt(event->position().toPoint())) {
            setCurrentItem(entry);
            event->accept();
            EnterEntry(entry);
            return;
        }
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void FolderList::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        event->accept();
        EnterEntry(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void FolderList::EnterEntry(const QListWidgetItem* entry) {
    // Reported here rather than left to the application's last net: a failure must not pass
    // through Qt's event delivery.
    try {
        SetFolder(entry->data(PathRole).toByteArray());
    } catch (...) {
        ReportFailure(window());
    }
}

void FolderList::Show(const QList<SubFolder>& subFolders) {
    auto addEntry = [this](const QString& text, const QByteArray& path, int depth,
                           const QIcon& icon) {
        auto* entry = new QListWidgetItem(icon, text, this);
        entry->setData(PathRole, path);
        entry->setData(ListEntryDelegate::IndentRole, depth);
        return entry;
    };

    clear();
    const QList<QByteArray> parts = folder_.split('/');
    QListWidgetItem* current = addEntry(QStringLiteral("/"), "/", 0, openPicture_);
    QByteArray path;
    int depth = 0;
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        path += '/' + part;
        current = addEntry(ReadableName(part), path, ++depth, openPicture_);
    }
    const QByteArray prefix = folder_ == "/" ? folder_ : folder_ + '/';
    for (const SubFolder& sub : subFolders)
        addEntry(sub.text, prefix + sub.name, depth + 1, closedPicture_);
    setCurrentItem(current);
    scrollToItem(current);
}
