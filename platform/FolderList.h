// The folder list: the root, every folder down to the current one (selected) and the current
// folder's visible sub-folders; a double click or Enter enters the selected folder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QIcon>
#include <QListWidget>
#include <QPointer>
#include <QString>

#include <functional>

class FileList;

class FolderList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int EntryHeight = 16;

    explicit FolderList(QWidget* parent = nullptr);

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

    void EnterEntry(const QListWidgetItem* entry);
    void Show(const QList<SubFolder>& subFolders);

    QByteArray folder_;
    QPointer<FileList> fileList_;
    // The folders on the path are open, those below the current one closed.
    QIcon openPicture_;
    QIcon closedPicture_;
};
