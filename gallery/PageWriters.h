// The writers of one page, called by the run in a fixed order.
#pragma once

#include <string>

class PageFile;
struct TGallerySettings;

void WritePageHead(PageFile& file, const TGallerySettings& settings);
void WritePageFoot(PageFile& file);
// The strip of one page on its own. A run formats its strip once with NumberStrip instead; this
// form stays for writing a single page.
void WriteNumberStrip(PageFile& file, const TGallerySettings& settings, int index);
void WriteNeighbourLinks(PageFile& file, const TGallerySettings& settings, int index);
void WritePictureBlock(PageFile& file, const TGallerySettings& settings, int index,
                       const std::string& altAttribute);
