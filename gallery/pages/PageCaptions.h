// What "captions from the photos' descriptions" adds to each page: a title, the description
// under the photo and as its alt text. A description is text, never markup.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TGallerySettings;

struct PageCaption {
    std::string title;       // the TITLE element's content, escaped
    std::string description; // the description's line under the photo; empty when none
    std::string alt;         // the description as an alt attribute's value; empty when none
};

// Descriptions are cut to this many characters on the page and in the alt text, and to
// MostTitleCharacters in the title, with "…" where they were cut.
inline constexpr std::size_t MostDescriptionCharacters = 2000;
inline constexpr std::size_t MostTitleCharacters = 150;

// The caption of every page: descriptions holds each picture's description (UTF-8, may be
// empty), in page order.
std::vector<PageCaption> PageCaptions(const TGallerySettings& settings,
                                      const std::vector<std::string>& descriptions);

// UTF-8 text made safe as HTML text or an attribute's value: & < > " ' as references, control
// characters left out, at most most characters followed by "…" when longer. Line breaks
// (CR LF, CR, LF, U+2028, U+2029) become breaks with breaks true, blanks otherwise.
std::string EscapedText(std::string_view text, bool breaks, std::size_t most);
