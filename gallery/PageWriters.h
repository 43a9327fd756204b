// The writers of one page, called by the run in a fixed order.
#pragma once

#include <string>

class PageFile;
class TRunHost;
struct TGallerySettings;

void WritePageHead(PageFile& file, const TGallerySettings& settings);
void WritePageFoot(PageFile& file);
// The strip of one page on its own, pumping the host's messages once before each entry. A run
// formats its strip once with NumberStrip instead; this form stays for writing a single page.
void WriteNumberStrip(PageFile& file, const TGallerySettings& settings, int index, TRunHost& host);
void WriteNeighbourLinks(PageFile& file, const TGallerySettings& settings, int index);
void WritePictureBlock(PageFile& file, const TGallerySettings& settings, int index,
                       const std::string& altAttribute);
