// The overview page, index.html: the folder's name and a grid of every photo, each linking to
// its page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PageFile;
struct TGallerySettings;

// The overview's file name, beside the pages, so a web server shows it for the folder.
inline constexpr const char* OverviewFileName = "index.html";

// sources: each picture as its page shows it (its copy where it has one), in page order.
void WriteOverview(PageFile& file, const TGallerySettings& settings,
                   const std::vector<std::string>& sources);

// The bytes WriteOverview writes; with copies each source is counted as a copy's.
std::uintmax_t OverviewSize(const TGallerySettings& settings);
