// A small file system in an image file, made and mounted for one test the way photos meet the
// program: a camera card through FUSE (exFAT, FAT32 through fusefat), a Windows disk through
// ntfs-3g, or a kernel file system on a loop device (ext4, XFS, vFAT, exFAT). Needs root; Why()
// says what is missing when it cannot be had.
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

class ImageVolume {
public:
    enum class Kind { ExfatFuse, Fat32Fuse, NtfsFuse, Ext4, Xfs, Vfat, Exfat };

    // sizeBytes: the image's size; format: extra options for the mkfs tool (a cluster or
    // block size, say).
    ImageVolume(Kind kind, qint64 sizeBytes, const QStringList& format = {}) {
        if (::geteuid() != 0) {
            why_ = "Needs root, to make a file system image and mount it.";
            return;
        }
        const auto [makeTool, mountTool, packages] = Tools(kind);
        for (const QString& tool : {makeTool, mountTool})
            if (!tool.isEmpty() && Find(tool).isEmpty())
                why_ += tool + " is missing (tools/install-deps.sh installs " + packages + "). ";
        if (IsFuse(kind) && !QFile::exists("/dev/fuse"))
            why_ += "/dev/fuse is missing. ";
        if (!IsFuse(kind) && !KernelKnows(kind == Kind::Vfat    ? "vfat"
                                          : kind == Kind::Exfat ? "exfat"
                                          : kind == Kind::Xfs   ? "xfs"
                                                                : "ext4"))
            why_ += "The kernel offers no such file system. ";
        if (!why_.isEmpty())
            return;
        // Others reach the volume too: an ordinary user's rows run on it.
        QFile::setPermissions(dir_.path(), QFile::Permissions(0x7555));
        const QString image = dir_.filePath("volume.img");
        mountPoint_ = dir_.filePath("volume");
        QDir(dir_.path()).mkdir("volume");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(sizeBytes)) {
            why_ = "Cannot make the image file.";
            return;
        }
        file.close();
        QStringList makeArguments = format;
        if (kind == Kind::Fat32Fuse)
            makeArguments.prepend("-F32");
        if (kind == Kind::NtfsFuse)
            makeArguments << "--fast"
                          << "--force";
        if (kind == Kind::Ext4 || kind == Kind::Xfs)
            makeArguments.prepend("-q");
        if (!Run(makeTool, makeArguments << image)) {
            why_ = makeTool + " failed: " + output_;
            return;
        }
        // Cards reach FUSE drivers as block devices, as they do on a desktop.
        if (IsFuse(kind)) {
            if (!Run("losetup", {"--find", "--show", image})) {
                why_ = "losetup found no free loop device: " + output_;
                return;
            }
            loop_ = output_.trimmed();
        }
        bool mounted = false;
        switch (kind) {
        case Kind::ExfatFuse:
            mounted = Run("mount.exfat-fuse", {loop_, mountPoint_});
            break;
        case Kind::Fat32Fuse:
            mounted = Run("fusefat", {"-o", "rw+,allow_other", loop_, mountPoint_});
            break;
        case Kind::NtfsFuse:
            mounted = Run("ntfs-3g", {loop_, mountPoint_});
            break;
        case Kind::Vfat:
        case Kind::Exfat:
            mounted = Run("mount", {"-o", "loop,umask=0", image, mountPoint_});
            break;
        case Kind::Ext4:
        case Kind::Xfs:
            mounted = Run("mount", {"-o", "loop", image, mountPoint_}) &&
                      QFile::setPermissions(mountPoint_, QFile::Permissions(0x7777));
            break;
        }
        if (!mounted) {
            why_ = "Mounting the image failed: " + output_;
            return;
        }
        mounted_ = true;
    }
    ~ImageVolume() {
        if (mounted_ && !Run("umount", {mountPoint_}))
            Run("umount", {"-l", mountPoint_});
        if (!loop_.isEmpty())
            Run("losetup", {"--detach", loop_});
    }
    ImageVolume(const ImageVolume&) = delete;
    ImageVolume& operator=(const ImageVolume&) = delete;

    QString Why() const { return mounted_ ? QString() : why_; }
    QString Path() const { return mountPoint_; }

    // Whether this kernel has the file system at all; the FUSE kinds need only /dev/fuse.
    static bool Offered(Kind kind) {
        switch (kind) {
        case Kind::Vfat:
            return KernelKnows("vfat");
        case Kind::Exfat:
            return KernelKnows("exfat");
        default:
            return true;
        }
    }

    static QString Name(Kind kind) {
        switch (kind) {
        case Kind::ExfatFuse:
            return "exFAT (exfat-fuse)";
        case Kind::Fat32Fuse:
            return "FAT32 (fusefat)";
        case Kind::NtfsFuse:
            return "NTFS (ntfs-3g)";
        case Kind::Ext4:
            return "ext4";
        case Kind::Xfs:
            return "XFS";
        case Kind::Vfat:
            return "vfat (kernel)";
        case Kind::Exfat:
            return "exFAT (kernel)";
        }
        return {};
    }

private:
    struct ToolSet {
        QString make, mount, packages;
    };
    static ToolSet Tools(Kind kind) {
        switch (kind) {
        case Kind::ExfatFuse:
            return {"mkfs.exfat", "mount.exfat-fuse", "exfatprogs, exfat-fuse"};
        case Kind::Fat32Fuse:
            return {"mkfs.fat", "fusefat", "dosfstools, fusefat"};
        case Kind::NtfsFuse:
            return {"mkntfs", "ntfs-3g", "ntfs-3g"};
        case Kind::Ext4:
            return {"mkfs.ext4", "mount", "e2fsprogs"};
        case Kind::Xfs:
            return {"mkfs.xfs", "mount", "xfsprogs"};
        case Kind::Vfat:
            return {"mkfs.fat", "mount", "dosfstools"};
        case Kind::Exfat:
            return {"mkfs.exfat", "mount", "exfatprogs"};
        }
        return {};
    }
    static bool IsFuse(Kind kind) {
        return kind == Kind::ExfatFuse || kind == Kind::Fat32Fuse || kind == Kind::NtfsFuse;
    }
    // A module not loaded yet is loaded by the mount itself; only one the kernel lacks counts.
    static bool KernelKnows(const QString& type) {
        if (ReadAll("/proc/filesystems").contains('\t' + type.toUtf8() + '\n'))
            return true;
        return QProcess::execute("modprobe", {"-q", type}) == 0 &&
               ReadAll("/proc/filesystems").contains('\t' + type.toUtf8() + '\n');
    }
    static QString Find(const QString& tool) {
        return QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    }
    bool Run(const QString& tool, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(Find(tool).isEmpty() ? tool : Find(tool), arguments);
        const bool done = process.waitForFinished(60000);
        output_ = QString::fromLocal8Bit(process.readAll());
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir dir_;
    QString mountPoint_;
    QString loop_;
    QString output_;
    QString why_;
    bool mounted_ = false;
};
