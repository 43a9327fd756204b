// An exFAT card for the engine's tests, as tst_userfiles mounts one.
#pragma once

#include "../TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

// An exFAT image on a loop device, mounted through FUSE as a camera card is on a desktop: the
// file system finds every name in any case of its letters. Why() says what is missing when it
// cannot be had.
class ExfatCard {
public:
    ExfatCard() {
        if (::geteuid() != 0) {
            why_ = "Needs root, to attach a loop device and mount an exFAT image through FUSE.";
            return;
        }
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"})
            if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin"}).isEmpty())
                why_ += QString(tool) + " is missing (tools/install-deps.sh installs exfatprogs, "
                                        "exfat-fuse and fuse3). ";
        if (!QFile::exists("/dev/fuse"))
            why_ += "/dev/fuse is missing. ";
        if (!why_.isEmpty())
            return;
        const QString image = dir_.filePath("card.img");
        mountPoint_ = dir_.filePath("card");
        QDir(dir_.path()).mkdir("card");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 * 1024) ||
            !Run("mkfs.exfat", {image})) {
            why_ = "mkfs.exfat failed: " + output_;
            return;
        }
        if (!Run("losetup", {"--find", "--show", image})) {
            why_ = "losetup found no free loop device: " + output_;
            return;
        }
        loop_ = output_.trimmed();
        if (!Run("mount.exfat-fuse", {loop_, mountPoint_})) {
            why_ = "mount.exfat-fuse failed: " + output_;
            return;
        }
        mounted_ = true;
    }
    ~ExfatCard() {
        if (mounted_)
            Run("umount", {mountPoint_});
        if (!loop_.isEmpty())
            Run("losetup", {"--detach", loop_});
    }
    ExfatCard(const ExfatCard&) = delete;
    ExfatCard& operator=(const ExfatCard&) = delete;

    QString Why() const { return mounted_ ? QString() : why_; }
    QString Path() const { return mountPoint_; }

private:
    bool Run(const QString& tool, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool, arguments);
        const bool done = process.waitForFinished(30000);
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

// Mounts card (a std::optional<ExfatCard>) when onCard is true; a row that cannot have one
// skips with the reason, or fails in CI.
#define MOUNT_CARD_IF(onCard, card)                                                                \
    do {                                                                                           \
        if (onCard) {                                                                              \
            (card).emplace();                                                                      \
            if (!(card)->Why().isEmpty())                                                          \
                SKIP_OR_FAIL_IN_CI(qPrintable((card)->Why()));                                     \
        }                                                                                          \
    } while (false)
