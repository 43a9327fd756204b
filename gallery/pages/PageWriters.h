// The writers of one page, called by the run in a fixed order.
#pragma once

#include <string>

class PageFile;
struct PageCaption;
struct TGallerySettings;

// With the overview on and a page's index given, the head also names the page's neighbours and
// the overview (WritePageBrowsing). caption: what the captions option adds to the page; none,
// the page is as without it.
void WritePageHead(PageFile& file, const TGallerySettings& settings, int index = -1,
                   const PageCaption* caption = nullptr);
// The head lines that let a visitor leave a page by key or swipe: the overview and the
// neighbours as LINK lines, and the script that follows them. Script off, nothing changes.
void WritePageBrowsing(PageFile& file, const TGallerySettings& settings, int index);
// The head's link to the user's style sheet, by its copy's name beside the pages; nothing
// when there is none.
void WriteStyleSheetLink(PageFile& file, const TGallerySettings& settings);
// The META lines every page of the gallery opens its head with, the overview too.
void WriteHeadMeta(PageFile& file);
// The link back to the overview, leading the strip's first row.
void WriteOverviewLink(PageFile& file);
void WritePageFoot(PageFile& file);
void WriteNeighbourLinks(PageFile& file, const TGallerySettings& settings, int index);
void WritePictureBlock(PageFile& file, const TGallerySettings& settings, int index,
                       const std::string& altAttribute, const PageCaption* caption = nullptr);
