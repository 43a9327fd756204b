// The folder list: the root, every folder down to the current one (selected) and the current
// folder's visible sub-folders; a double click or Enter enters the selected folder.
#pragma once

#include <QListWidget>
#include <QPointer>
#include <QString>

class FileList;

class FolderList : public QListWidget {
    Q_OBJECT
public:
    static constexpr int EntryHeight = 16;

    explicit FolderList(QWidget* parent = nullptr);

    // Absolute, cleaned path of the current folder; empty until the first SetFolder.
    QString Folder() const { return folder_; }
    // Enters absPath (made absolute and cleaned; links are not resolved). Throws PlatformError
    // when it cannot be listed, leaving this list and the file list unchanged. Entering the
    // current folder again changes nothing and emits nothing.
    void SetFolder(const QString& absPath);
    // From now on every folder change sets the file list's folder; the current one at once.
    void SetFileList(FileList* fileList);

signals:
    void FolderChanged(const QString& folder);

protected:
    // A single click only selects; these two enter the selected folder. A failure is shown by
    // the general error report, and the list stays as it was.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void EnterEntry(const QListWidgetItem* entry);
    void Show(const QStringList& subFolders);

    QString folder_;
    QPointer<FileList> fileList_;
};
