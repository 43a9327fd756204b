// Page text goes in as UTF-8 and is stored as Windows-1251, lines ended by CR LF.
#include "gallery/pages/PageFile.h"

#include "gallery/base/Cp1251.h"

void PageFile::WritePiece(std::string_view text) {
    AppendAsCp1251(Buffer(text.size()), text);
}

void PageFile::WriteLine(std::string_view text) {
    std::string& buffer = Buffer(text.size() + 2);
    AppendAsCp1251(buffer, text);
    buffer.append("\r\n");
}

bool OpenPageFile(PageFile& file, const std::string& name, const ReplacingFile::Seen& seen) {
    if (file.Open(name, seen) == 0)
        return true;
    file.Settle();
    return false;
}

void ClosePageFile(PageFile& file) {
    file.Close();
}
