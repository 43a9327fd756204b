// What a run looks at before it writes anything, and the notices that refuse it.
#pragma once

#include "gallery/base/GallerySettings.h"
#include "gallery/base/RunHost.h"
#include "gallery/files/ReplacingFile.h"

#include <cstdint>
#include <vector>

struct PageCaption;

// The picture folder as the checks saw it, from the checks to the last write.
struct FolderHandle {
    int fd = -1;
    FolderHandle() = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();
};

// A run never writes over a photograph, listed or not, over the user's style sheet, over a
// file that is not one of its pages, or one of its own pages over another; and it does not
// start what the disk cannot hold, with copies bytes taken first by the web copies. Files are
// compared as the system resolves their names, so no spelling of a name slips through. Nothing
// else is checked when the folder cannot be opened: the run then fails at once on changing
// into it. Returns true when the run is refused, after telling the user why. pages receives
// what was found at each page's name, handle the folder that was looked at, for the run to
// work in. captions, when given, are the pages' captions, which the pages' sizes count.
bool RefusedBeforeStart(const TGallerySettings& settings, TRunHost& host,
                        std::vector<ReplacingFile::Seen>& pages, FolderHandle& handle,
                        std::uintmax_t copies, const std::vector<PageCaption>* captions = nullptr);
