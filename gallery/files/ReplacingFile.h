// A file written beside its target and put in place only when complete and on the disk: a
// failed or killed write, or a power cut, never leaves a truncated target behind. The writing is
// UnfinishedFile's, the naming BatchCommitter's; this keeps the two together for one writer of
// one file after another. Every failure leaves as EInOutError, with its errno value as Cause.
#pragma once

#include "gallery/files/BatchCommitter.h"
#include "gallery/files/HeldFolder.h"
#include "gallery/files/HiddenTemporaries.h"
#include "gallery/files/UnfinishedFile.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

class ReplacingFile {
public:
    using Temporary = UnfinishedFile::Temporary;
    using Seen = UnfinishedFile::Seen;

    // See UnfinishedFile::Open: throws EInOutError ("Ошибка создания файла! " + target).
    void Open(const std::string& target, Temporary kind = Temporary::Anonymous,
              const Seen& seen = {}) {
        writer_.Open(target, kind, seen);
    }
    // See UnfinishedFile::OpenIn.
    void OpenIn(std::shared_ptr<HeldFolder> folder, const std::string& name,
                const std::string& target, Temporary kind, const Seen& seen) {
        writer_.OpenIn(std::move(folder), name, target, kind, seen);
    }
    void LimitPermissionsTo(const struct stat& source) { writer_.LimitPermissionsTo(source); }

    void Write(std::string_view bytes) { writer_.Write(bytes); }
    std::string& Buffer(std::size_t room) { return writer_.Buffer(room); }
    void Refer(std::string_view bytes) { writer_.Refer(bytes); }
    void WriteThrough(std::string_view bytes) { writer_.WriteThrough(bytes); }

    // Stores what is buffered and puts the file in place of its target, its bytes on the disk
    // before its name: after a power cut the target is its old or its new self.
    void Commit() {
        CommitLater();
        Settle();
    }
    // Stores what is buffered and closes; the file takes its name with the next ones (see
    // BatchCommitter::Take).
    void CommitLater() { committer_.Take(writer_.Finish()); }
    // See BatchCommitter::Settle.
    void Settle() { committer_.Settle(); }
    // Closes and removes the unfinished file; its target stays as it was.
    void Discard() noexcept { writer_.Discard(); }
    // For a caller leaving on a stop or a failure: discards the unfinished file and puts the
    // finished ones in place, reporting nothing (see BatchCommitter::SettleOnTheWayOut). Without
    // it, leaving drops the finished files that still wait as well.
    void SettleOnTheWayOut() noexcept {
        writer_.Discard();
        committer_.SettleOnTheWayOut();
    }

    void SetPump(std::function<void()> pump) { committer_.SetPump(std::move(pump)); }

    static int SweepLeftovers(const std::string& folder, const std::function<void()>& pump = {}) {
        return ::SweepLeftovers(folder, pump);
    }
    static int SweepLeftovers(int folderFd, const std::function<void()>& pump = {}) {
        return ::SweepLeftovers(folderFd, pump);
    }

    static constexpr std::size_t BufferSize = UnfinishedFile::BufferSize;
    static constexpr std::size_t MaxWaiting = BatchCommitter::MaxWaiting;

private:
    UnfinishedFile writer_;
    BatchCommitter committer_;
};
