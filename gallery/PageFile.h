// The one page file of a run: text pieces in UTF-8 become Windows-1251 bytes with CR LF ends.
#pragma once

#include "gallery/ReplacingFile.h"

#include <string>
#include <string_view>

class TRunHost;

class PageFile {
public:
    // Returns the errno value of the failure, or 0.
    int Open(const std::string& name) { return file_.Open(name); }

    void WritePiece(std::string_view text);
    void WriteLine(std::string_view text);
    // Bytes already in Windows-1251, for texts encoded once per run or plain ASCII.
    void WriteBytes(std::string_view bytes) { file_.Write(bytes); }
    // The same, written from where they lie: they must stay unchanged until Close or Discard.
    void ReferBytes(std::string_view bytes) { file_.Refer(bytes); }
    std::string& Buffer(std::size_t room) { return file_.Buffer(room); }

    void Close() { file_.Commit(); }
    void Discard() noexcept { file_.Discard(); }

private:
    ReplacingFile file_;
};

// Opens page for writing; on failure tells the user "Ошибка создания файла! " + name and
// returns false.
bool OpenPageFile(PageFile& file, const std::string& name, TRunHost& host);
// Stores the rest and puts the page in place; throws EInOutError on failure.
void ClosePageFile(PageFile& file);
