// SetFolder reads the sub-folders and lets the file list read its names before it touches its
// own entries, so whichever read fails, nothing is half changed.
#include "platform/FolderList.h"

#include "platform/ErrorReportingApplication.h"
#include "platform/FileList.h"
#include "platform/FolderEntries.h"
#include "platform/ListEntryDelegate.h"
#include "platform/NameOrder.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

namespace {

constexpr int PathRole = Qt::UserRole;

} // namespace

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new ListEntryDelegate(EntryHeight, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FolderList::SetFolder(const QString& absPath) {
    const QString folder = QDir::cleanPath(QDir(absPath).absolutePath());
    QStringList subFolders =
        VisibleEntries(folder, EntryKind::Folder, [](const QString&) { return true; });
    if (folder == folder_)
        return;
    SortByLocale(subFolders);
    if (fileList_)
        fileList_->SetFolder(folder);
    folder_ = folder;
    Show(subFolders);
    emit FolderChanged(folder_);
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
        SetFolder(entry->data(PathRole).toString());
    } catch (...) {
        ReportFailure(window());
    }
}

void FolderList::Show(const QStringList& subFolders) {
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirIcon, nullptr, this);
    auto addEntry = [this](const QString& text, const QString& path, int depth, const QIcon& icon) {
        auto* entry = new QListWidgetItem(icon, text, this);
        entry->setData(PathRole, path);
        entry->setData(ListEntryDelegate::IndentRole, depth);
        return entry;
    };

    clear();
    const QStringList parts = folder_.split(u'/', Qt::SkipEmptyParts);
    QListWidgetItem* current = addEntry(QStringLiteral("/"), QStringLiteral("/"), 0, openIcon);
    QString path;
    for (qsizetype at = 0; at < parts.size(); ++at) {
        path += u'/' + parts[at];
        current = addEntry(parts[at], path, int(at) + 1, openIcon);
    }
    const QString prefix = folder_ == u'/' ? folder_ : folder_ + u'/';
    for (const QString& name : subFolders)
        addEntry(name, prefix + name, int(parts.size()) + 1, closedIcon);
    setCurrentItem(current);
    scrollToItem(current);
}
