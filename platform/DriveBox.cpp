// Mount points are read once; paths are compared part by part, so /media/usb2 never counts
// as lying on /media/usb. The window thread reads only the kernel's tables: every look at a
// mounted volume happens on a thread that may wait as long as the volume keeps it waiting.
#include "platform/DriveBox.h"

#include "platform/FolderPath.h"
#include "platform/PixelPicture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QTimer>
#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

const QStringList PseudoFileSystems = {
    "proc",       "sysfs",           "cgroup",    "cgroup2", "devpts",      "devtmpfs",
    "mqueue",     "securityfs",      "debugfs",   "tracefs", "pstore",      "bpf",
    "configfs",   "fusectl",         "hugetlbfs", "autofs",  "binfmt_misc", "efivarfs",
    "nsfs",       "rpc_pipefs",      "selinuxfs", "rootfs",  "nfsd",        "fuse.portal",
    "fuse.lxcfs", "fuse.gvfsd-fuse",
};
const QStringList MemoryFileSystems = {"tmpfs", "ramfs", "overlay", "squashfs"};
const QStringList NetworkFileSystems = {"nfs",   "nfs4", "cifs",       "smb3", "smbfs",
                                        "ncpfs", "afs",  "fuse.sshfs", "ceph", "glusterfs"};
const QStringList OpticalFileSystems = {"iso9660", "udf"};
const QByteArrayList SystemTrees = {"/proc", "/sys", "/dev", "/run",  "/boot", "/snap", "/etc",
                                    "/usr",  "/var", "/bin", "/sbin", "/lib",  "/lib64"};
const QByteArrayList UserPlaces = {"/home", "/media", "/run/media", "/mnt", "/tmp"};

constexpr int PlainTextRole = Qt::UserRole + 1; // the entry's text while its volume answers

bool LiesOn(const QByteArray& path, const QByteArray& root) {
    return root == "/" ? path.startsWith('/')
                       : path == root || (path.startsWith(root) && path[root.size()] == '/');
}

bool LiesInAny(const QByteArray& path, const QByteArrayList& roots) {
    return std::any_of(roots.begin(), roots.end(),
                       [&path](const QByteArray& root) { return LiesOn(path, root); });
}

// Mount fields escape blanks, tabs, line ends and backslashes as "\ooo".
QByteArray DecodeField(const QByteArray& field) {
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype at = 0; at < field.size(); ++at) {
        const auto isOctal = [&](qsizetype i) {
            return i < field.size() && field[i] >= '0' && field[i] <= '7';
        };
        if (field[at] == '\\' && isOctal(at + 1) && isOctal(at + 2) && isOctal(at + 3)) {
            decoded += char((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                            (field[at + 3] - '0'));
            at += 3;
        } else {
            decoded += field[at];
        }
    }
    return decoded;
}

bool HoldsUserFiles(const QByteArray& root, const QString& type) {
    if (PseudoFileSystems.contains(type))
        return false;
    if (root == "/")
        return true;
    if (root.contains("/."))
        return false;
    if (LiesInAny(root, SystemTrees) && !LiesOn(root, "/run/media"))
        return false;
    const bool memoryOrStacked =
        MemoryFileSystems.contains(type) || (type.startsWith(u"fuse") && type != u"fuseblk");
    return !memoryOrStacked || LiesInAny(root, UserPlaces);
}

QString NameOf(const QByteArray& root, const QString& type, const QString& device) {
    if (LiesOn(root, "/media") || LiesOn(root, "/run/media"))
        return root == "/media" || root == "/run/media"
                   ? QString()
                   : ReadableName(root.mid(root.lastIndexOf('/') + 1));
    if (NetworkFileSystems.contains(type))
        return device;
    return {};
}

} // namespace

// What the looking threads and the box share. A thread that comes back after the box has gone
// finds no box here and drops its answer; the lock keeps the box from going while an answer is
// being posted to it.
struct DriveBox::Looks {
    std::mutex mutex;
    DriveBox* box = nullptr;
};

DriveBox::DriveBox(QWidget* parent) : DriveBox(MountedVolumes(), parent) {
    SelectVolumeOf(CurrentFolderPath());
    LookAtVolumes();
}

DriveBox::~DriveBox() {
    if (looks_) {
        const std::lock_guard lock(looks_->mutex);
        looks_->box = nullptr;
    }
}

// One thread per volume, never joined: a look at a volume that has stopped answering may
// never return, and neither the box nor the program's end may wait for it.
void DriveBox::LookAtVolumes() {
    looks_ = std::make_shared<Looks>();
    looks_->box = this;
    for (int index = 0; index < count(); ++index) {
        const QByteArray root = itemData(index).toByteArray();
        if (root == "/")
            continue;
        silent_.insert(root);
        std::thread([looks = looks_, root] {
            // What the kernel already knows of the root is enough to tell a folder: a FUSE or
            // network file system is then not asked at all, and a dead one cannot hold this
            // thread (nor, since a call it has taken cannot be broken off, the program's end).
            // Only a root reached through another volume that is not answering keeps it.
            struct statx info {};
            const bool isFolder =
                ::statx(AT_FDCWD, root.constData(), AT_STATX_DONT_SYNC, STATX_TYPE, &info) == 0 &&
                S_ISDIR(info.stx_mode);
            const std::lock_guard lock(looks->mutex);
            if (DriveBox* box = looks->box)
                QMetaObject::invokeMethod(
                    box, [box, root, isFolder] { box->LookedAt(root, isFolder); },
                    Qt::QueuedConnection);
        }).detach();
    }
    QTimer::singleShot(NoAnswerWaitMs, this, &DriveBox::MarkSilentVolumes);
}

void DriveBox::LookedAt(const QByteArray& root, bool isFolder) {
    if (!silent_.remove(root))
        return;
    const int index = findData(root);
    if (index < 0)
        return;
    if (isFolder)
        setItemText(index, itemData(index, PlainTextRole).toString());
    else
        removeItem(index);
}

void DriveBox::MarkSilentVolumes() {
    for (const QByteArray& root : std::as_const(silent_))
        if (const int index = findData(root); index >= 0)
            setItemText(index, itemData(index, PlainTextRole).toString() + NoAnswerText());
}

DriveBox::DriveBox(const QList<Volume>& volumes, QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    SetVolumes(volumes);
    connect(this, &QComboBox::activated, this,
            [this](int index) { emit VolumeChosen(itemData(index).toByteArray()); });
}

QList<DriveBox::Volume> DriveBox::ParseMounts(const QByteArray& mountsText) {
    QList<Volume> volumes;
    for (const QByteArray& line : mountsText.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3)
            continue;
        const QString device = ReadableName(DecodeField(fields[0]));
        const QByteArray root = DecodeField(fields[1]);
        const QString type = QString::fromLatin1(fields[2]);
        const bool listed = std::any_of(volumes.begin(), volumes.end(),
                                        [&root](const Volume& v) { return v.root == root; });
        if (listed || !root.startsWith('/') || !HoldsUserFiles(root, type))
            continue;
        volumes.append({root, NameOf(root, type, device), type, device});
    }
    if (std::none_of(volumes.begin(), volumes.end(), [](const Volume& v) { return v.root == "/"; }))
        volumes.append({"/", QString()});
    std::stable_sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) {
        if (a.root == "/" || b.root == "/")
            return a.root == "/" && b.root != "/";
        return a.root < b.root;
    });
    return volumes;
}

QString DriveBox::DecodeLabel(const QString& linkName) {
    QByteArray decoded;
    const QByteArray raw = QFile::encodeName(linkName);
    for (qsizetype at = 0; at < raw.size(); ++at) {
        bool ok = false;
        if (raw[at] == '\\' && at + 3 < raw.size() && raw[at + 1] == 'x') {
            const int byte = raw.mid(at + 2, 2).toInt(&ok, 16);
            if (ok) {
                decoded += char(byte);
                at += 3;
            }
        }
        if (!ok)
            decoded += raw[at];
    }
    return ReadableName(decoded);
}

QList<DriveBox::Volume> DriveBox::MountedVolumes() {
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    const QByteArray text = mounts.open(QIODevice::ReadOnly) ? mounts.readAll() : QByteArray();

    QHash<QString, QString> labelOfDevice;
    QDirIterator labels(QStringLiteral("/dev/disk/by-label"), QDir::System | QDir::Files);
    while (labels.hasNext()) {
        const QFileInfo link(labels.next());
        labelOfDevice.insert(link.canonicalFilePath(), DecodeLabel(link.fileName()));
    }

    QList<Volume> volumes;
    for (Volume& volume : ParseMounts(text)) {
        if (volume.label.isEmpty() && volume.device.startsWith(u"/dev/"))
            volume.label = labelOfDevice.value(QFileInfo(volume.device).canonicalFilePath());
        volumes.append(volume);
    }
    return volumes;
}

void DriveBox::SetVolumes(const QList<Volume>& volumes) {
    clear();
    lastFolders_.clear();
    silent_.clear();
    // Each kind's picture is read once.
    QHash<QString, QIcon> pictures;
    const auto picture = [&pictures](const QString& resource) {
        auto found = pictures.find(resource);
        if (found == pictures.end())
            found = pictures.insert(resource, PixelPicture(resource));
        return *found;
    };
    for (const Volume& volume : volumes) {
        QString kind = QStringLiteral(":/platform/drive-fixed.png");
        if (NetworkFileSystems.contains(volume.fileSystem))
            kind = QStringLiteral(":/platform/drive-network.png");
        else if (OpticalFileSystems.contains(volume.fileSystem))
            kind = QStringLiteral(":/platform/drive-optical.png");
        // Only the name is lower-cased: a mount path in another case names another folder.
        const QString root = ReadablePath(volume.root);
        const QString text =
            volume.label.isEmpty() ? root : root + " [" + volume.label.toLower() + ']';
        addItem(picture(kind), text, volume.root);
        setItemData(count() - 1, text, PlainTextRole);
    }
}

void DriveBox::SelectVolumeOf(const QByteArray& path) {
    const int index = IndexOfVolumeOf(path);
    if (index >= 0)
        setCurrentIndex(index);
}

QByteArray DriveBox::CurrentRoot() const {
    return currentData().toByteArray();
}

QByteArray DriveBox::RootOf(const QByteArray& path) const {
    const int index = IndexOfVolumeOf(path);
    return index >= 0 ? itemData(index).toByteArray() : QByteArray();
}

void DriveBox::RememberFolder(const QByteArray& path) {
    const int index = IndexOfVolumeOf(path);
    if (index >= 0)
        lastFolders_.insert(itemData(index).toByteArray(), AbsoluteFolderPath(path));
}

QByteArray DriveBox::FolderFor(const QByteArray& root) const {
    return lastFolders_.value(root, root);
}

int DriveBox::IndexOfVolumeOf(const QByteArray& path) const {
    const QByteArray cleaned = AbsoluteFolderPath(path);
    int best = -1;
    qsizetype bestLength = -1;
    for (int index = 0; index < count(); ++index) {
        const QByteArray root = itemData(index).toByteArray();
        if (root.size() > bestLength && LiesOn(cleaned, root)) {
            best = index;
            bestLength = root.size();
        }
    }
    return best;
}
