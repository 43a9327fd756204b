// The drive box: a drop-down list of the mounted volumes that hold the user's files, each as
// its root and, where it has one, its name in brackets (lower-cased; the root keeps its case);
// remembers the last folder per volume.
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

class DriveBox : public QComboBox {
    Q_OBJECT
public:
    // One mounted volume.
    struct Volume {
        QByteArray root; // the mount point's exact bytes, octal escapes decoded
        QString label;   // may be empty
        QString fileSystem = {};
        QString device = {};
    };

    // Lists MountedVolumes() once, and selects the volume of the process's current folder.
    // Roots and folders are the paths' exact bytes; entries show them by ReadablePath. Each
    // root is then looked at on a thread of its own, since a share or a FUSE mount that has
    // stopped answering would keep any look waiting, on the window thread for ever: a root
    // that turns out not to be a folder leaves the list, one that has not answered within
    // NoAnswerWait says so in its entry until it does.
    explicit DriveBox(QWidget* parent = nullptr);
    ~DriveBox() override;
    // Lists the given volumes instead, in the given order; for tests.
    explicit DriveBox(const QList<Volume>& volumes, QWidget* parent = nullptr);

    // Which lines of a /proc/self/mounts text name volumes that hold the user's files:
    // - pseudo file systems (proc, sysfs, cgroup, devpts, ...) never, nor anything mounted
    //   inside a hidden folder;
    // - nothing mounted in the system's own trees (/proc, /sys, /dev, /run but /run/media,
    //   /boot, /snap, /etc, /usr, /var, /bin, /sbin, /lib, /lib64);
    // - memory and stacked file systems (tmpfs, ramfs, overlay, squashfs, FUSE but fuseblk)
    //   only at "/" or under /home, /media, /run/media, /mnt, /tmp, where users keep files;
    // - everything else, disks and network shares, wherever it is mounted.
    // "/" is always listed, first; the others follow sorted by root; a root mounted twice
    // is listed once. Names: the last part of the root under /media and /run/media, the
    // share for network file systems, none otherwise.
    static QList<Volume> ParseMounts(const QByteArray& mountsText);
    // ParseMounts of this system, with the file systems' labels from /dev/disk/by-label where
    // ParseMounts gave no name. Reads the kernel's tables only: no mounted volume is asked.
    static QList<Volume> MountedVolumes();
    // How long a volume may take to answer before its entry says it does not.
    static constexpr int NoAnswerWaitMs = 500;
    // The text an entry of a volume that does not answer ends with.
    static QString NoAnswerText() { return QStringLiteral(" (не отвечает)"); }
    // The label a /dev/disk/by-label link's name stands for: that name escapes blanks and other
    // bytes as "\xhh", and a label written in an old code page (a FAT card labelled on
    // Windows) is read like a folder name.
    static QString DecodeLabel(const QString& linkName);

    void SetVolumes(const QList<Volume>& volumes);
    // Selects the volume whose root is the longest leading part of path; emits no VolumeChosen.
    void SelectVolumeOf(const QByteArray& path);
    // The same for a path that is text already (QFile::encodeName of it).
    void SelectVolumeOf(const QString& path) { SelectVolumeOf(QFile::encodeName(path)); }
    QByteArray CurrentRoot() const;
    // The root of the listed volume that holds path, or an empty array; the selection stays.
    QByteArray RootOf(const QByteArray& path) const;
    // Remembers path as the folder last visited on its volume.
    void RememberFolder(const QByteArray& path);
    // The folder last visited on the volume of root, or root itself.
    QByteArray FolderFor(const QByteArray& root) const;

signals:
    // The user picked an entry, also the one already shown.
    void VolumeChosen(const QByteArray& root);

private:
    struct Looks;

    int IndexOfVolumeOf(const QByteArray& path) const;
    // Looks at every root but "/" off the window thread; LookedAt() hears each answer.
    void LookAtVolumes();
    void LookedAt(const QByteArray& root, bool isFolder);
    void MarkSilentVolumes();

    QHash<QByteArray, QByteArray> lastFolders_;
    QSet<QByteArray> silent_; // roots that have not answered yet
    std::shared_ptr<Looks> looks_;
};
