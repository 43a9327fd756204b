// Every change reads first and commits after, so a folder that cannot be listed leaves the
// list exactly as it was.
#include "platform/FileList.h"

#include "platform/FolderEntries.h"
#include "platform/ListEntryDelegate.h"
#include "platform/NameOrder.h"
#include "platform/WildcardMask.h"

FileList::FileList(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new ListEntryDelegate(EntryHeight, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::SetFolder(const QString& absPath) {
    const QStringList names = ListMatching(absPath, mask_);
    folder_ = absPath;
    Show(names);
}

void FileList::SetMask(const QString& mask) {
    if (mask == mask_)
        return;
    const QStringList names = folder_.isEmpty() ? QStringList() : ListMatching(folder_, mask);
    mask_ = mask;
    Show(names);
}

QStringList FileList::Names() const {
    QStringList names;
    names.reserve(count());
    for (int row = 0; row < count(); ++row)
        names.append(item(row)->text());
    return names;
}

void FileList::Reread() {
    Show(folder_.isEmpty() ? QStringList() : ListMatching(folder_, mask_));
}

QStringList FileList::ListMatching(const QString& folder, const QString& mask) {
    QStringList names = VisibleEntries(folder, EntryKind::File, [&mask](const QString& name) {
        return MatchesWildcard(name, mask);
    });
    SortByLocale(names);
    return names;
}

void FileList::Show(const QStringList& names) {
    clear();
    addItems(names);
}
