// A file takes its name only once its bytes are on the disk, and a folder's new names are on the
// disk only once the folder is synced; the syncs are shared where the file system allows.
#include "gallery/files/BatchCommitter.h"

#include "gallery/base/Errors.h"
#include "gallery/files/HiddenTemporaries.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Holds(const std::vector<std::shared_ptr<const HeldFolder>>& folders,
           const HeldFolder& folder) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const auto& held) { return held->Path() == folder.Path(); });
}

} // namespace

void BatchCommitter::Take(PendingFile file) {
    waiting_.push_back(std::move(file));
    // A file under a hidden name is synced alone anyway, and would stay visible after a kill
    // while it waits: it takes its name at once, so a killed run leaves one at most.
    if (waiting_.size() >= MaxWaiting || !waiting_.back().anonymous)
        PutWaitingInPlace();
}

void BatchCommitter::Settle() {
    PutWaitingInPlace();
    // Names given by a full batch went to the disk with the next batch's bytes; this syncs the
    // rest. The run must not report a success the disk does not hold.
    for (const auto& folder : std::exchange(unsyncedFolders_, {}))
        if (const int err = folder->Sync(); err != 0)
            throw EInOutError::FromErrno(err);
}

void BatchCommitter::SettleOnTheWayOut() noexcept {
    std::function<void()> pump = std::move(pump_);
    pump_ = nullptr;
    try {
        Settle();
    } catch (...) {
        // Not reported: see the header. Settle has dropped what could not take its name.
    }
    pump_ = std::move(pump);
}

void BatchCommitter::PutWaitingInPlace() {
    if (waiting_.empty())
        return;
    // The bytes first: a name given before its file's bytes are on the disk leaves an empty
    // or torn file under that name after a power cut. A sync per file costs a disk flush per
    // file (about 50 times the run's time on ext4), so nameless files, which only local file
    // systems give, share one sync of their file system; the others sync one by one.
    std::vector<std::shared_ptr<const HeldFolder>> synced;
    for (const PendingFile& file : waiting_) {
        int result = 0;
        if (!file.anonymous || waiting_.size() == 1)
            result = ::fdatasync(file.fd);
        else if (!Holds(synced, *file.folder))
            result = ::syncfs(file.fd);
        if (result != 0 && !HeldFolder::NothingToSync(errno)) {
            const int err = errno;
            waiting_.clear();
            throw EInOutError::FromErrno(err);
        }
        if (file.anonymous)
            synced.push_back(file.folder);
    }
    constexpr std::size_t PlacedBetweenPumps = 32;
    for (std::size_t at = 0; at < waiting_.size(); ++at) {
        PendingFile& file = waiting_[at];
        if (const int err = PutInPlace(file); err != 0) {
            const std::string target = file.target;
            waiting_.clear();
            throw EFileNotCreated(err, target);
        }
        ::close(std::exchange(file.fd, -1));
        if (!Holds(unsyncedFolders_, *file.folder))
            unsyncedFolders_.push_back(file.folder);
        // And once the last has its name, before the folder's sync.
        if (pump_ && ((at + 1) % PlacedBetweenPumps == 0 || at + 1 == waiting_.size())) {
            try {
                pump_();
            } catch (...) {
                waiting_.clear(); // the files in place have nothing left to drop
                throw;
            }
        }
    }
    waiting_.clear();
}

// Renames the finished file's hidden name over its target, but only over the file the checks
// saw there: one put in its place since is left alone (EEXIST), and a name left free since is
// taken only while free.
int BatchCommitter::RenameOverSeen(const PendingFile& file) {
    const HeldFolder& folder = *file.folder;
    struct stat now {};
    if (const int err = folder.Look(file.name, now, false); err != 0) {
        if (err != ENOENT)
            return err;
        return folder.RenameWithoutReplacing(file.temporary, file.name);
    }
    if (file.inode != 0 && (now.st_dev != file.device || now.st_ino != file.inode))
        return EEXIST;
    return folder.Rename(file.temporary, file.name);
}

// A new name is given at once. A name that exists cannot be replaced by a link, so the file
// gets a hidden name first and is renamed over the target: a kill between the two steps
// leaves a hidden file of our pattern, which the next run's sweep removes. Returns the errno
// value of the failure, or 0; on failure nothing of the file is left under a name but its
// hidden one, which dropping it removes.
int BatchCommitter::PutInPlace(PendingFile& file) {
    const HeldFolder& folder = *file.folder;
    if (!file.anonymous) {
        const int err = file.linkOnly ? folder.RenameWithoutReplacing(file.temporary, file.name)
                                      : RenameOverSeen(file);
        if (err == 0)
            file.temporary.clear();
        return err;
    }
    // A name that was taken when the file was opened is not tried: the link would fail. One
    // seen free is not taken from what took it since.
    int err = file.nameTaken ? EEXIST : folder.Link(file.fd, file.name);
    if (err != EEXIST || file.linkOnly)
        return err;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.temporary = HiddenTemporaryName();
        err = folder.Link(file.fd, file.temporary);
        if (err != EEXIST)
            break;
    }
    if (err != 0) {
        file.temporary.clear(); // never linked: nothing of ours to remove
        return err;
    }
    if (const int failed = RenameOverSeen(file); failed != 0)
        return failed;
    file.temporary.clear();
    return 0;
}
