// The file list: the names of one folder's visible files that match a wildcard mask, sorted
// alphabetically with letter case ignored; read only when the folder or the mask changes. The
// names stay in a list model of their own, so a folder of 100,000 pictures costs no widget
// items and the view asks only for the rows it shows.
#pragma once

#include "platform/FolderEntries.h"

#include <QByteArray>
#include <QList>
#include <QListView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FileListModel;

class FileList : public QListView {
    Q_OBJECT
public:
    static constexpr int EntryHeight = 13;

    explicit FileList(QWidget* parent = nullptr);

    // Takes the folder (the path's exact bytes) and reads its names again; returns when the
    // list holds them. Throws PlatformError when the folder cannot be listed; the list then
    // keeps its folder and its names. In the application's thread the folder is read on
    // another thread (ReadServingEvents): a large one (own size over 32 KiB or unknown) or one
    // that keeps the reader waiting is read while the window keeps being painted and its
    // timers and posted calls run; keys and clicks wait until the names are in. A change made
    // meanwhile by such a call stays in effect (the names are read again with its mask), and a
    // list deleted meanwhile, or an application told to quit, is left alone.
    void SetFolder(const QByteArray& absPath);
    // Reads the names again only when mask differs from the current one; throws like SetFolder.
    void SetMask(const QString& mask);
    QByteArray FolderBytes() const { return folder_; }
    QString Mask() const { return mask_; }
    // Another order for the names than LocaleOrder: given the folder and its entries in
    // LocaleOrder, returns them in the order to show. It runs where the folder is read, on the
    // reading thread when there is one, so it may take its time like the listing itself.
    using Order =
        std::function<QList<FolderEntry>(const QByteArray& folder, QList<FolderEntry> entries)>;
    // Takes order (none: LocaleOrder) and reads the names again; throws like SetFolder.
    void SetOrder(Order order);
    // Every entry as shown, in list order; which one is selected plays no part.
    QStringList Names() const;
    // Every entry's file name exactly as the folder holds it, in list order: what a run is
    // given, since a shown name cannot spell bytes that are not UTF-8.
    QList<QByteArray> NameBytes() const;

    // The visible regular files of folder (links to files included; folders, hidden names
    // and other kinds left out) whose whole names match mask with letter case ignored
    // (see MatchesWildcard), in LocaleOrder. Throws PlatformError.
    static QList<FolderEntry> ListEntriesMatching(const QByteArray& folder, const QString& mask);
    // Runs on the reading thread before it lists a folder that is not read at once; for tests,
    // which make a read take as long as they need whatever the machine's speed.
    static inline std::function<void()> ReadingThreadStarts;

private:
    // ListEntriesMatching through ::ReadServingEvents; nothing when the application is told to
    // quit during the read.
    static std::optional<QList<FolderEntry>>
    ReadServingEvents(const QByteArray& folder, const QString& mask, const Order& order);
    void Show(QList<FolderEntry> entries);

    FileListModel* model_;
    QByteArray folder_;
    QString mask_ = QStringLiteral("*.jpg");
    Order order_;
};
