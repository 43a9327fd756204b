// Names and attribute texts shared by the page writers.
#pragma once

#include <string>
#include <string_view>

struct TGallerySettings;

// The file name of the page with a 0-based index: FirstPageName, "01.html".."09.html", "10.html"...
std::string PageFileName(const TGallerySettings& settings, int index);

// Appends the numbered page name (index >= 1) without building a string.
void AppendNumberedPageName(std::string& out, int index);

// " alt=\"...\"" when the picture links onward and there is alt text, else empty.
std::string AltAttribute(const TGallerySettings& settings);

// A picture file name made safe inside src="...": "%", "#", "?" and control characters are
// percent-encoded, then & " < > become entities. Other names are returned unchanged.
std::string PictureSource(std::string_view fileName);

// What follows the last "/", "\\" or ":" of a style-sheet path.
std::string_view StyleSheetFileName(std::string_view path);
