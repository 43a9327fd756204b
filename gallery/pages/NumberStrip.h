// The page-number strip of one run. Its link entries are the same on every page, so they are
// formatted once; each page copies them and puts its own entry in its place.
#pragma once

#include <string>
#include <vector>

class PageFile;
struct TGallerySettings;

class NumberStrip {
public:
    explicit NumberStrip(const TGallerySettings& settings);

    // The strip of page index: the links before its entry and after it are written from the
    // strip itself, so the strip must outlive the page's Close.
    void Write(PageFile& file, int index) const;
    // The bytes Write gives page index.
    std::size_t Size(int index) const;

private:
    // Page index's own entry: its number in the active colour.
    void AppendOwnEntry(std::string& out, int index) const;

    std::string links_;                // every entry as a link, row breaks included
    std::vector<std::size_t> starts_;  // where entry k begins in links_; one more for the end
    std::vector<std::size_t> entries_; // where entry k's separator begins, after its row break
    std::string separator_;
    std::string colour_;
};
