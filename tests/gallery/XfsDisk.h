// An XFS disk of its own for the engine's tests, to cut its power as tst_run does.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace xfsdisk {
// Runs an outside tool; returns its error output, or an empty text when it succeeded.
inline QString Failed(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return program + " did not finish";
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    return program + ": " + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

} // namespace xfsdisk

// An XFS file system in an image file on a loop device: it can be shut down as a power cut
// does and mounted again, its log replayed. Needs root and xfsprogs.
class XfsDisk {
public:
    // Empty when the disk is mounted, else why not.
    QString Mount() {
        if (::geteuid() != 0)
            return "a power cut on a disk of its own needs root (mount, xfs_io -x)";
        for (const char* tool : {"mkfs.xfs", "xfs_io"})
            if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty())
                return QString(tool) + " is missing: tools/install-deps.sh installs xfsprogs";
        image_ = dir_.filePath("xfs.img");
        mountPoint_ = dir_.filePath("mnt");
        QDir(dir_.path()).mkdir("mnt");
        QFile image(image_);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(320 * 1024 * 1024))
            return "cannot make the image file";
        image.close();
        if (QString failure = xfsdisk::Failed("mkfs.xfs", {"-q", image_}); !failure.isEmpty())
            return failure;
        return Remount();
    }
    // Mounts the image (again), replaying its log.
    QString Remount() {
        if (QString failure = xfsdisk::Failed("mount", {"-o", "loop", image_, mountPoint_});
            !failure.isEmpty())
            return failure;
        mounted_ = true;
        return {};
    }
    QString Unmount() {
        mounted_ = false;
        return xfsdisk::Failed("umount", {mountPoint_});
    }
    // The file system stops at once, as at a power cut: what is not on the disk is lost.
    // flushLog first writes the log from memory, so the names given reach the disk while
    // data that was never written does not: the harshest cut for a file put in place early.
    QString PowerCut(bool flushLog) {
        return xfsdisk::Failed("xfs_io",
                               {"-x", "-c", flushLog ? "shutdown -f" : "shutdown", mountPoint_});
    }
    ~XfsDisk() {
        if (mounted_)
            Unmount();
    }
    QString Path() const { return mountPoint_; }

private:
    QTemporaryDir dir_;
    QString image_;
    QString mountPoint_;
    bool mounted_ = false;
};
