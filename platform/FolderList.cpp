// SetFolder reads the sub-folders and lets the file list read its names before it touches its
// own entries, so whichever read fails, nothing is half changed. Both read through
// ReadServingEvents, so a slow share or a folder of 200,000 entries does not freeze the window.
#include "platform/FolderList.h"

#include "platform/ErrorReportingApplication.h"
#include "platform/FileList.h"
#include "platform/FolderEntries.h"
#include "platform/FolderPath.h"
#include "platform/ListEntryDelegate.h"
#include "platform/NameOrder.h"
#include "platform/PixelPicture.h"
#include "platform/ServedRead.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

constexpr int PathRole = Qt::UserRole; // the entry's folder, as bytes

} // namespace

struct FolderList::SubFolder {
    QByteArray name;
    QString text;
};

FolderList::FolderList(QWidget* parent)
    : QListWidget(parent), openPicture_(PixelPicture(QStringLiteral(":/platform/folder-open.png"))),
      closedPicture_(PixelPicture(QStringLiteral(":/platform/folder-closed.png"))) {
    setItemDelegate(new ListEntryDelegate(EntryHeight, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

QString FolderList::Folder() const {
    return ReadablePath(folder_);
}

// A call made meanwhile by a timer or a posted call may change the folder first; this one then
// still commits its own, as it was asked last.
void FolderList::SetFolder(const QByteArray& path) {
    const QByteArray folder = AbsoluteFolderPath(path);
    const QPointer<FolderList> alive(this);
    std::optional<QList<FolderEntry>> read =
        ReadServingEvents<QList<FolderEntry>>(folder, ReadingThreadStarts, [folder] {
            return VisibleEntryBytes(folder, EntryKind::Folder,
                                     [](const QString&) { return true; });
        });
    if (!read || !alive || folder == folder_)
        return;
    const QList<FolderEntry> entries = std::move(*read);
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
    folder_ = folder;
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
