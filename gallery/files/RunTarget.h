// A file a run would create or replace, as the checks before the run weigh it.
#pragma once

#include "gallery/files/FolderFiles.h"

#include <cstdint>
#include <optional>
#include <string>

struct RunTarget {
    std::string name;
    std::optional<FileKey> key;
    FileFacts facts;         // of the file it would replace
    std::uintmax_t size = 0; // of the new file
    bool isCopy = false;     // the style-sheet copy, written before the pages
    bool isFirstPage = false;
};
