// The one page file of a run: text pieces in UTF-8 become Windows-1251 bytes with CR LF ends.
#pragma once

#include "gallery/base/Errors.h"
#include "gallery/files/ReplacingFile.h"

#include <cstdint>
#include <string>
#include <string_view>

class PageFile {
public:
    enum class Mode { Write, Measure };
    // A measuring page file stores nothing and counts the bytes the writers give it, so the
    // size of a page is known from the writers themselves before any page is written.
    explicit PageFile(Mode mode = Mode::Write) : measuring_(mode == Mode::Measure) {}

    // Returns the errno value of the failure, or 0. seen: what a look at name found a moment
    // before.
    int Open(const std::string& name, const ReplacingFile::Seen& seen) {
        try {
            file_.Open(name, ReplacingFile::Temporary::Anonymous, seen);
            return 0;
        } catch (const EInOutError& failure) {
            return failure.Cause();
        }
    }
    int Open(const std::string& name) { return Open(name, ReplacingFile::Seen{}); }

    void WritePiece(std::string_view text);
    void WriteLine(std::string_view text);
    // Bytes already in Windows-1251, for texts encoded once per run or plain ASCII.
    void WriteBytes(std::string_view bytes) {
        if (measuring_)
            measured_ += bytes.size();
        else
            file_.Write(bytes);
    }
    // The same, written from where they lie: they must stay unchanged until Close or Discard.
    void ReferBytes(std::string_view bytes) {
        if (measuring_)
            measured_ += bytes.size();
        else
            file_.Refer(bytes);
    }
    std::string& Buffer(std::size_t room) {
        if (!measuring_)
            return file_.Buffer(room);
        measured_ += scratch_.size();
        scratch_.clear();
        return scratch_;
    }

    // The bytes given so far to a measuring page file, and the count started again.
    std::uintmax_t TakeMeasured() {
        const std::uintmax_t measured = measured_ + scratch_.size();
        measured_ = 0;
        scratch_.clear();
        return measured;
    }

    // The page takes its name at the next Settle, with the pages closed before it.
    void Close() { file_.CommitLater(); }
    // Puts the closed pages in place, their bytes on the disk first.
    void Settle() { file_.Settle(); }
    void Discard() noexcept { file_.Discard(); }
    // On the way out of a stop or a failure: the unfinished page is discarded, the closed ones
    // are put in place without the pump, and a failure of that is not reported (the one
    // leaving is). Without it, leaving drops the closed pages that still wait.
    void SettleOnTheWayOut() noexcept { file_.SettleOnTheWayOut(); }
    // Called every few dozen pages while closed pages take their names.
    void SetPump(std::function<void()> pump) { file_.SetPump(std::move(pump)); }

private:
    ReplacingFile file_;
    bool measuring_ = false;
    std::uintmax_t measured_ = 0;
    std::string scratch_;
};

// Opens page for writing; on failure puts the pages closed before in place and returns false:
// telling the user is the caller's business.
bool OpenPageFile(PageFile& file, const std::string& name, const ReplacingFile::Seen& seen = {});
// Stores the rest; the page takes its name with the next ones, or at PageFile::Settle. Throws
// EInOutError on failure.
void ClosePageFile(PageFile& file);
