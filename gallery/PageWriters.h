// The writers of one page, called by the run in a fixed order.
#pragma once

#include <string>

class PageFile;
struct PageCaption;
struct TGallerySettings;

// caption: what the captions option adds to the page; none, the page is as without it.
void WritePageHead(PageFile& file, const TGallerySettings& settings,
                   const PageCaption* caption = nullptr);
void WritePageFoot(PageFile& file);
// The strip of one page on its own. A run formats its strip once with NumberStrip instead; this
// form stays for writing a single page.
void WriteNumberStrip(PageFile& file, const TGallerySettings& settings, int index);
void WriteNeighbourLinks(PageFile& file, const TGallerySettings& settings, int index);
void WritePictureBlock(PageFile& file, const TGallerySettings& settings, int index,
                       const std::string& altAttribute, const PageCaption* caption = nullptr);
