// The one page file of a run: text pieces in UTF-8 become Windows-1251 bytes with CR LF ends.
#pragma once

#include "gallery/ReplacingFile.h"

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
        return file_.Open(name, ReplacingFile::Temporary::Anonymous, seen);
    }
    int Open(const std::string& name) { return file_.Open(name); }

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
