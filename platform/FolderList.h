// The folder list: the root, every folder down to the current one (selected) and the current
// folder's visible sub-folders; a double click or Enter enters the selected folder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QListWidget>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class FileList;
class QSocketNotifier;
class QTimer;

class FolderList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int EntryHeight = 16;

    explicit FolderList(QWidget* parent = nullptr);
    ~FolderList() override;

    // The current folder's exact bytes, absolute and cleaned; empty until the first SetFolder.
    // Entries carry their folders' bytes too: a name in another code page than UTF-8 is
    // entered as it is, never as the text it shows.
    QByteArray FolderBytes() const { return folder_; }
    // The current folder as shown (ReadablePath); for showing only.
    QString Folder() const;
    // Enters path (its exact bytes; made absolute and cleaned, links are not resolved). Throws
    // PlatformError when it cannot be listed, leaving this list and the file list unchanged.
    // Entering the current folder again changes nothing and emits nothing. Reads as the file
    // list does (ReadServingEvents): the window is served meanwhile, keys and clicks wait
    // until the names are in; a list deleted meanwhile, or an application told to quit, is
    // left alone.
    void SetFolder(const QByteArray& path);
    void SetFolder(const QString& path) { SetFolder(QFile::encodeName(path)); }
    // Reads the current folder's sub-folders and the file list again, after something changed
    // them; throws like SetFolder, leaving both as they were.
    void Reread();
    // The lists follow the folder by themselves where its volume reports changes (inotify): a
    // short while after a change they are read again, and a folder that goes (removed, or its
    // volume unmounted) is left for the nearest folder above it that can be listed. Network
    // shares and FUSE volumes report only the changes made through this machine's own calls.
    // CatchUp makes the lists the folder as it is now, for work that takes the folder as the
    // lists show it: it reads the folder again when a change is waiting to be shown or the
    // volume does not report every change. Throws like SetFolder, leaving both as they were.
    void CatchUp();
    // While held (work that writes into the folder is under way), reported changes wait; once
    // let go they are read.
    void HoldFollowing(bool hold);
    // How long after a reported change the lists are read again: changes that come together
    // (a camera's photos copied in) are read once.
    static constexpr int FollowDelayMs = 150;
    // From now on every folder change sets the file list's folder; the current one at once.
    void SetFileList(FileList* fileList);
    // Runs on the reading thread before it lists a folder that is not read at once; for tests.
    static inline std::function<void()> ReadingThreadStarts;

signals:
    void FolderChanged(const QByteArray& folder);

protected:
    // A single click only selects; these two enter the selected folder. A failure is shown by
    // the general error report, and the list stays as it was.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct SubFolder;
    struct Watch;

    void EnterEntry(const QListWidgetItem* entry);
    void Show(const QList<SubFolder>& subFolders);
    // Takes the changes the volume reported; true when one concerns the current folder.
    bool TakeReportedChanges();
    // Reads the folder again, or the nearest one above it that can be listed when it has gone.
    void Follow();

    QByteArray folder_;
    QPointer<FileList> fileList_;
    int watched_ = -1;                    // the current folder's watch
    bool reportsAll_ = false;             // its volume reports every change to it
    bool changed_ = false;                // a reported change not yet read
    bool gone_ = false;                   // the current folder was reported removed or unmounted
    int reading_ = 0;                     // SetFolder calls under way
    bool held_ = false;                   // see HoldFollowing
    QHash<int, std::uint32_t> unclaimed_; // reported of other watches: one being set, or gone
    QSocketNotifier* reported_ = nullptr;
    QTimer* follow_ = nullptr;
    // The folders on the path are open, those below the current one closed.
    QIcon openPicture_;
    QIcon closedPicture_;
    std::shared_ptr<Watch> watch_; // shared with reading threads that may outlive the list
};
