// The drive box: a drop-down list of the mounted volumes that hold the user's files, each as
// its root and, where it has one, its name in brackets (lower-cased; the root keeps its case);
// remembers the last folder per volume.
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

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
    // Roots and folders are the paths' exact bytes; entries show them by ReadablePath.
    explicit DriveBox(QWidget* parent = nullptr);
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
    // ParseMounts of this system, keeping roots that are folders, with the file systems'
    // labels from /dev/disk/by-label where ParseMounts gave no name.
    static QList<Volume> MountedVolumes();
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
    int IndexOfVolumeOf(const QByteArray& path) const;

    QHash<QByteArray, QByteArray> lastFolders_;
};
