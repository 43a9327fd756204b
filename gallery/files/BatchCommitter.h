// Complete files waiting for their names (see UnfinishedFile): their bytes go to the disk first,
// then each takes its name in the order it was finished, then the folders that got names are
// synced. After a power cut each target is its old or its new self.
#pragma once

#include "gallery/files/HeldFolder.h"
#include "gallery/files/PendingFile.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class BatchCommitter {
public:
    BatchCommitter() = default;
    BatchCommitter(const BatchCommitter&) = delete;
    BatchCommitter& operator=(const BatchCommitter&) = delete;
    // Files still waiting are dropped, their targets left as they were: one that should keep
    // its name whatever happened settles first (SettleOnTheWayOut on a way out).
    ~BatchCommitter() = default;

    // A finished file takes its name at the next Settle, or when MaxWaiting files wait, or at
    // once when it has a hidden name (a file system without nameless files): failures then
    // come from here as from Settle. Files waiting together share one sync of their file
    // system, which a sync per file would cost many times over.
    void Take(PendingFile file);
    // Waits until the files taken are on the disk, puts each in place in the order taken, and
    // syncs the folders that got names. Throws EInOutError when the bytes cannot be stored
    // (the errno value as its Cause), and EFileNotCreated naming the target when a file
    // cannot take its name: that file and those after it are dropped.
    void Settle();
    // The same, for a caller leaving on a stop or a failure: the files finished before still
    // take their names, without a call to the pump (the user has asked to stop, or something
    // failed that the caller is reporting), and a failure of this settle is not reported either:
    // the failure on its way out is the one the user hears of, and a full disk or a failing
    // disk, the usual causes here, is what it already says.
    void SettleOnTheWayOut() noexcept;

    // Called every few dozen files while finished files take their names; what it throws
    // passes on, and the files not yet in place are dropped (their targets stay as they were).
    void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }

    static constexpr std::size_t MaxWaiting = 256;

private:
    void PutWaitingInPlace();
    static int PutInPlace(PendingFile& file);
    static int RenameOverSeen(const PendingFile& file);

    std::function<void()> pump_;
    std::vector<PendingFile> waiting_;
    // Given names since the last Settle.
    std::vector<std::shared_ptr<const HeldFolder>> unsyncedFolders_;
};
