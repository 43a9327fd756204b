// Every change reads first and commits after, so a folder that cannot be listed leaves the
// list exactly as it was. Folders are read through ReadServingEvents: the window is served
// meanwhile but keys and clicks are held back, so the user cannot start another change in the
// middle of one.
#include "platform/FileList.h"

#include "platform/FolderEntries.h"
#include "platform/ListEntryDelegate.h"
#include "platform/NameOrder.h"
#include "platform/ServedRead.h"
#include "platform/WildcardMask.h"

#include <QAbstractListModel>
#include <QPointer>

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
        std::optional<QList<FolderEntry>> read = ReadServingEvents(folder, mask, order_);
        if (!read || !alive)
            return;
        entries = std::move(*read);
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
        std::optional<QList<FolderEntry>> read =
            folder.isEmpty() ? QList<FolderEntry>() : ReadServingEvents(folder, mask, order_);
        if (!read || !alive)
            return;
        entries = std::move(*read);
    } while (folder != folder_);
    mask_ = mask;
    Show(std::move(entries));
}

void FileList::SetOrder(Order order) {
    order_ = std::move(order);
    if (!folder_.isEmpty())
        SetFolder(QByteArray(folder_));
}

std::optional<QList<FolderEntry>>
FileList::ReadServingEvents(const QByteArray& folder, const QString& mask, const Order& order) {
    return ::ReadServingEvents<QList<FolderEntry>>(
        folder, ReadingThreadStarts, [folder, mask, order] {
            QList<FolderEntry> entries = ListEntriesMatching(folder, mask);
            return order ? order(folder, std::move(entries)) : entries;
        });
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
    QList<QByteArray> bytes;
    texts.reserve(entries.size());
    bytes.reserve(entries.size());
    for (const FolderEntry& entry : std::as_const(entries)) {
        texts.append(entry.text);
        bytes.append(entry.bytes);
    }
    QList<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const qsizetype at : LocaleOrder(texts, bytes))
        sorted.append(std::move(entries[at]));
    return sorted;
}

void FileList::Show(QList<FolderEntry> entries) {
    model_->Reset(std::move(entries));
}
