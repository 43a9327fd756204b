// The drive box: a drop-down list of the mounted volumes that hold the user's files, each as
// its root and, where it has one, its name in brackets (lower-cased; the root keeps its case);
// remembers the last folder per volume.
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QHash>
#include <QList>
#include <QString>

class DriveBox : public QComboBox {
    Q_OBJECT
public:
    // One mounted volume.
    struct Volume {
        QString root;  // the mount point, octal escapes decoded
        QString label; // may be empty
        QString fileSystem = {};
        QString device = {};
    };

    // Lists MountedVolumes() once, and selects the volume of the process's current folder.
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

    void SetVolumes(const QList<Volume>& volumes);
    // Selects the volume whose root is the longest leading part of path; emits no VolumeChosen.
    void SelectVolumeOf(const QString& path);
    QString CurrentRoot() const;
    // The root of the listed volume that holds path, or an empty text; the selection stays.
    QString RootOf(const QString& path) const;
    // Remembers path as the folder last visited on its volume.
    void RememberFolder(const QString& path);
    // The folder last visited on the volume of root, or root itself.
    QString FolderFor(const QString& root) const;

signals:
    // The user picked an entry, also the one already shown.
    void VolumeChosen(const QString& root);

private:
    int IndexOfVolumeOf(const QString& path) const;

    QHash<QString, QString> lastFolders_;
};
