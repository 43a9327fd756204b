// One whole gallery run: one page per picture, written into the picture folder.
#pragma once

#include "gallery/base/GallerySettings.h"
#include "gallery/base/RunHost.h"
#include "gallery/removal/GalleryRemoval.h"

#include <string>
#include <vector>

// Failures leave as EInOutError, EFOpenError or EFCreateError; ERunStopped passes through.
// Every way out hides the progress window.
void BuildGallery(const TGallerySettings& settings, TRunHost& host);
// The same with the captions' descriptions read beforehand, one per picture in the order of
// settings.Pictures (InDateTakenOrderDescribed reads them with the dates, each photo once).
void BuildGallery(const TGallerySettings& settings, TRunHost& host,
                  std::vector<std::string> descriptions);

// What a run no longer needs, and removes at its end, in the folder folderFd (AT_FDCWD: the
// current one): the program's own pages past the gallery's end (the numbered names that follow
// its last page, up to the first that is free) and its web copies whose photo is gone (no file
// of that name in the folder).
GalleryRemoval::Only LeftoversOf(const TGallerySettings& settings, int folderFd);

// The files a run of settings would remove at its end, as the removal names them ("05.html",
// "web/a.jpg"), in its order; nothing is changed. The pages a run writes do not change which
// these are. Throws EInOutError when the folder cannot be opened, EGalleryError when it cannot
// be listed.
std::vector<std::string> LeftoversToRemove(const TGallerySettings& settings);
