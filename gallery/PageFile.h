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
    std::string& Buffer(std::size_t room) { return file_.Buffer(room); }

    // The page takes its name at the next Settle, with the pages closed before it.
    void Close() { file_.CommitLater(); }
    // Puts the closed pages in place, their bytes on the disk first.
    void Settle() { file_.Settle(); }
    void Discard() noexcept { file_.Discard(); }

private:
    ReplacingFile file_;
};

// Opens page for writing; on failure puts the pages closed before in place, tells the user
// "Ошибка создания файла! " + name and returns false.
bool OpenPageFile(PageFile& file, const std::string& name, TRunHost& host);
// Stores the rest; the page takes its name with the next ones, or at PageFile::Settle. Throws
// EInOutError on failure.
void ClosePageFile(PageFile& file);
