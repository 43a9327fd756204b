// Every change reads first and commits after, so a folder that cannot be listed leaves the
// list exactly as it was.
#include "platform/FileList.h"

#include "platform/FolderEntries.h"
#include "platform/ListEntryDelegate.h"
#include "platform/NameOrder.h"
#include "platform/WildcardMask.h"

#include <QAbstractListModel>
#include <algorithm>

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

void FileList::SetFolder(const QByteArray& absPath) {
    QList<FolderEntry> entries = ListEntriesMatching(absPath, mask_);
    folder_ = absPath;
    Show(std::move(entries));
}

void FileList::SetMask(const QString& mask) {
    if (mask == mask_)
        return;
    QList<FolderEntry> entries =
        folder_.isEmpty() ? QList<FolderEntry>() : ListEntriesMatching(folder_, mask);
    mask_ = mask;
    Show(std::move(entries));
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
    // Names that show alike (two bytes that are not UTF-8, both shown as U+FFFD) then stand
    // in the order of their bytes, not in the order the file system reports them.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.bytes < b.bytes; });
    QStringList texts;
    texts.reserve(entries.size());
    for (const FolderEntry& entry : std::as_const(entries))
        texts.append(entry.text);
    QList<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const qsizetype at : LocaleOrder(texts))
        sorted.append(std::move(entries[at]));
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
