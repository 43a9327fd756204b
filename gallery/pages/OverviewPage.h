// The overview page, index.html: the folder's name and a grid of every photo, each linking to
// its page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PageFile;
struct PageCaption;
struct TGallerySettings;

// The overview's file name, beside the pages, so a web server shows it for the folder.
inline constexpr const char* OverviewFileName = "index.html";

// sources: each picture as the overview shows it (its thumbnail, else as its page shows it), in
// page order. A cell is named for screen readers by its page's caption's description where
// captions are given and the photo has one, else by the photo's file name.
void WriteOverview(PageFile& file, const TGallerySettings& settings,
                   const std::vector<std::string>& sources,
                   const std::vector<PageCaption>* captions = nullptr);

// The most bytes WriteOverview writes: each cell counted with the longest name it may show.
std::uintmax_t OverviewSize(const TGallerySettings& settings,
                            const std::vector<PageCaption>* captions = nullptr);
