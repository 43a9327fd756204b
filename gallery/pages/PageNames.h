// Names and attribute texts shared by the page writers.
#pragma once

#include <string>
#include <string_view>

struct TGallerySettings;

// The file name of the page with a 0-based index: FirstPageName, "01.html".."09.html", "10.html"...
std::string PageFileName(const TGallerySettings& settings, int index);

// The page's name as it stands in an href: the first page's name made safe as PictureSource
// makes a picture's; numbered names need nothing.
std::string PageLink(const TGallerySettings& settings, int index);

// Appends the numbered page name (index >= 1) without building a string.
void AppendNumberedPageName(std::string& out, int index);

// " alt=\"...\"" when the picture links onward and there is alt text, else empty.
std::string AltAttribute(const TGallerySettings& settings);

// A file name of the picture folder (a picture, the first page, the style-sheet copy) made safe
// inside src="..." or href="...", so that a browser finds exactly that file:
// "%", "#", "?", "\\", ":", control characters, blanks at either end of the name and bytes that
// are not UTF-8 are percent-encoded, then & " < > become entities. Other names are returned
// unchanged (characters outside the code page become "&#N;" when the page is written).
std::string PictureSource(std::string_view fileName);

// The entity that stands for c in a page's text or attribute value: "&amp;", "&lt;", "&gt;",
// "&quot;"; empty for a character that stands for itself.
std::string_view HtmlEntity(char32_t c);

// What follows the last "/", "\\" or ":" of a style-sheet path.
std::string_view StyleSheetFileName(std::string_view path);
