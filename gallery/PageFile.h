// The one page file of a run: text pieces in UTF-8 become Windows-1251 bytes with CR LF ends.
#pragma once

#include "gallery/ReplacingFile.h"

#include <cstdint>
#include <string>
#include <string_view>

class TRunHost;

class PageFile {
public:
    enum class Mode { Write, Measure };
    // A measuring page file stores nothing and counts the bytes the writers give it, so the
    // size of a page is known from the writers themselves before any page is written.
    explicit PageFile(Mode mode = Mode::Write) : measuring_(mode == Mode::Measure) {}

    // Returns the errno value of the failure, or 0.
    int Open(const std::string& name) { return file_.Open(name); }

    void WritePiece(std::string_view text);
    void WriteLine(std::string_view text);
    // Bytes already in Windows-1251, for texts encoded once per run or plain ASCII.
    void WriteBytes(std::string_view bytes) { Buffer(bytes.size()).append(bytes); }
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

    void Close() { file_.Commit(); }
    void Discard() noexcept { file_.Discard(); }

private:
    ReplacingFile file_;
    bool measuring_ = false;
    std::uintmax_t measured_ = 0;
    std::string scratch_;
};

// Opens page for writing; on failure tells the user "Ошибка создания файла! " + name and
// returns false.
bool OpenPageFile(PageFile& file, const std::string& name, TRunHost& host);
// Stores the rest and puts the page in place; throws EInOutError on failure.
void ClosePageFile(PageFile& file);
