// A mount of the tests' own FUSE file system (tests/volumes/testfs.cpp) over a fresh folder: a
// slow share, a volume that answers late, or one that stops answering when told. Whatever state
// it is left in, it goes away without keeping anybody waiting: lazily unmounted, then its
// process killed, which fails every call still waiting on it.
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

class TestFsMount {
public:
    struct Options {
        int delayMs = 0;         // each fsync and each folder read waits this long
        int answerAfter = 0;     // seconds after the mount before any call is answered
        bool forEveryone = true; // others than root may use it (allow_other)
        bool logCalls = false;   // the calls that store bytes or give names go to TakeCallLog()
        bool refuseNoReplace = false; // renames that must not replace fail, as on sshfs
        bool wholeSeconds = false;    // times kept and shown to the second, as on cards
        bool noLinks = false;         // no hard links, as on FAT and exFAT
        // Moved, once, to the name a refused link was to give (with noLinks): another program
        // saving a file under that name at that moment. A path outside the volume, on the
        // file system of the folder behind it.
        QString arrive = {};
        bool failSyncs = false; // every fsync of a file or folder fails with EIO
        int fragment = 0;       // blocks reported in units of this many bytes, when not 0
        // The folder behind the mount is made in this folder (another volume, say) rather
        // than beside the mount.
        QString backingIn = {};
    };

    // Mounts at a folder under place (a fresh temporary folder when empty).
    explicit TestFsMount(const Options& options, const QString& place = {}) {
#ifndef TESSELLON_TESTFS
        why_ = "The tests' FUSE file system was not built (tools/install-deps.sh installs "
               "libfuse3-dev).";
        Q_UNUSED(options);
        Q_UNUSED(place);
        return;
#else
        if (::geteuid() != 0) {
            why_ = "Needs root, to mount the tests' FUSE file system for every user.";
            return;
        }
        if (!QFile::exists("/dev/fuse")) {
            why_ = "/dev/fuse is missing.";
            return;
        }
        mountPoint_ = (place.isEmpty() ? dir_.path() : place) + "/share";
        backing_ = (options.backingIn.isEmpty() ? dir_.path() : options.backingIn) + "/backing";
        control_ = dir_.filePath("stop");
        log_ = dir_.filePath("calls.log");
        QDir().mkpath(mountPoint_);
        QDir().mkpath(backing_);
        QStringList settings{"fsname=tessellon-testfs", "subtype=tessellon", "control=" + control_,
                             QString("delay_ms=%1").arg(options.delayMs),
                             QString("answer_after=%1").arg(options.answerAfter)};
        if (options.logCalls)
            settings << "log=" + log_;
        if (options.refuseNoReplace)
            settings << "refuse_noreplace";
        if (options.wholeSeconds)
            settings << "whole_seconds";
        if (options.noLinks)
            settings << "no_links";
        if (!options.arrive.isEmpty())
            settings << "arrive=" + options.arrive;
        if (options.failSyncs)
            settings << "fail_syncs";
        if (options.fragment > 0)
            settings << QString("fragment=%1").arg(options.fragment);
        if (options.forEveryone)
            settings << "allow_other"
                     << "default_permissions";
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(TESSELLON_TESTFS, {backing_, mountPoint_, "-o", settings.join(',')});
        // "ready" comes once the kernel has greeted the file system, before any call.
        while (process_.waitForReadyRead(10000))
            if (process_.readAllStandardOutput().contains("ready")) {
                mounted_ = true;
                return;
            }
        why_ = "The tests' FUSE file system did not mount: " +
               QString::fromLocal8Bit(process_.readAllStandardError());
#endif
    }
    ~TestFsMount() {
        if (mounted_) {
            // Lazily, so a dead mount cannot hold the unmount; the kill then fails every call
            // still waiting on it.
            QProcess::execute("fusermount3", {"-uz", mountPoint_});
            ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        }
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    TestFsMount(const TestFsMount&) = delete;
    TestFsMount& operator=(const TestFsMount&) = delete;

    QString Why() const {
        return mounted_ ? QString() : why_;
    }
    QString Path() const {
        return mountPoint_;
    }
    // The folder behind the mount, to set files up or look at them without asking the mount.
    QString Backing() const {
        return backing_;
    }

    // The calls logged so far, one a line ("fsync /a", "rename /a /b"; see testfs.cpp), and
    // the log started again.
    QStringList TakeCallLog() {
        QFile log(log_);
        if (!log.open(QIODevice::ReadWrite))
            return {};
        const QStringList calls = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        log.resize(0);
        return calls;
    }

    // From now on no call is answered (those under way finish), until Answer().
    void StopAnswering() {
        WriteAll(control_, {});
    }
    void Answer() {
        QFile::remove(control_);
    }

private:
    QTemporaryDir dir_;
    QString mountPoint_;
    QString backing_;
    QString control_;
    QString log_;
    QString why_;
    QProcess process_;
    bool mounted_ = false;
};
