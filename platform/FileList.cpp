// Every change reads first and commits after, so a folder that cannot be listed leaves the
// list exactly as it was.
#include "platform/FileList.h"

#include "platform/FolderEntries.h"
#include "platform/ListEntryDelegate.h"
#include "platform/NameOrder.h"
#include "platform/WildcardMask.h"

#include <QFile>
#include <algorithm>

namespace {

constexpr int NameBytesRole = Qt::UserRole;

} // namespace

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new ListEntryDelegate(EntryHeight, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::SetFolder(const QByteArray& absPath) {
    const QList<FolderEntry> entries = ListEntriesMatching(absPath, mask_);
    folder_ = absPath;
    Show(entries);
}

void FileList::SetMask(const QString& mask) {
    if (mask == mask_)
        return;
    const QList<FolderEntry> entries =
        folder_.isEmpty() ? QList<FolderEntry>() : ListEntriesMatching(folder_, mask);
    mask_ = mask;
    Show(entries);
}

QStringList FileList::Names() const {
    QStringList names;
    names.reserve(count());
    for (int row = 0; row < count(); ++row)
        names.append(item(row)->text());
    return names;
}

QList<QByteArray> FileList::NameBytes() const {
    QList<QByteArray> names;
    names.reserve(count());
    for (int row = 0; row < count(); ++row) {
        const QVariant bytes = item(row)->data(NameBytesRole);
        names.append(bytes.isValid() ? bytes.toByteArray() : QFile::encodeName(item(row)->text()));
    }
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

void FileList::Show(const QList<FolderEntry>& entries) {
    clear();
    // One insertion for all rows; adding items one by one is many times slower on big folders.
    QStringList texts;
    texts.reserve(entries.size());
    for (const FolderEntry& entry : entries)
        texts.append(entry.text);
    addItems(texts);
    for (int row = 0; row < count(); ++row)
        item(row)->setData(NameBytesRole, entries[row].bytes);
}
