// One whole gallery run: one page per picture, written into the picture folder.
#pragma once

#include "gallery/GallerySettings.h"
#include "gallery/RunHost.h"

// Failures leave as EInOutError, EFOpenError or EFCreateError; ERunStopped passes through.
// Every way out hides the progress window.
void BuildGallery(const TGallerySettings& settings, TRunHost& host);
