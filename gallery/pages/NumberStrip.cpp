// Formatting the strip once per run keeps an N-picture run, N strips of N entries, at
// copying speed: each page takes the links before and after its own entry in two pieces.
#include "gallery/pages/NumberStrip.h"

#include "gallery/base/Cp1251.h"
#include "gallery/base/GallerySettings.h"
#include "gallery/pages/PageFile.h"
#include "gallery/pages/PageNames.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

// Separator, colour and first-page link are stored as the page's Cp1251 bytes, so they can be
// copied into pages unchanged.
std::string Encoded(std::string_view utf8) {
    std::string bytes;
    AppendAsCp1251(bytes, utf8);
    return bytes;
}

void AppendNumber(std::string& out, int number) {
    // Twelve characters hold any 32-bit int, sign included.
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

} // namespace

NumberStrip::NumberStrip(const TGallerySettings& settings)
    : separator_(Encoded(settings.Separator)), colour_(Encoded(settings.ActiveLinkColour)) {
    const std::string firstPage = Encoded(PageLink(settings, 0));
    const int count = static_cast<int>(settings.Pictures.size());
    // At least one link per row, so the modulo below never divides by zero.
    const int perRow = std::max<std::int32_t>(1, settings.LinksPerRow);
    starts_.reserve(static_cast<std::size_t>(count) + 1);
    entries_.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        starts_.push_back(links_.size());
        // The row break is part of entry k's span from starts_[k] but lies before entries_[k].
        // With three per row, entry 3 begins with separator + "<BR>".
        if (k > 0 && k % perRow == 0) {
            links_.append(separator_);
            links_.append("<BR>\r\n");
        }
        entries_.push_back(links_.size());
        links_.append(separator_);
        links_.append("<a href=\"");
        if (k == 0)
            links_.append(firstPage);
        else
            AppendNumberedPageName(links_, k);
        links_.append("\">");
        AppendNumber(links_, k + 1);
        links_.append("</a>");
    }
    // The end mark lets Write and Size use starts_[k + 1] for the last page too.
    starts_.push_back(links_.size());
}

// The entries before index with its row break, its own entry, the entries after it.
void NumberStrip::Write(PageFile& file, int index) const {
    const std::string_view links(links_);
    const auto k = static_cast<std::size_t>(index);
    // The prefix up to entries_[k] keeps entry k's row break, so the page still breaks its rows in
    // the same places.
    file.ReferBytes(links.substr(0, entries_[k]));
    AppendOwnEntry(file.Buffer(2 * separator_.size() + colour_.size() + 48), index);
    // Resumes at the next entry's row break, skipping only entry k's own link.
    file.ReferBytes(links.substr(starts_[k + 1]));
    file.WriteBytes(separator_);
}

void NumberStrip::AppendOwnEntry(std::string& out, int index) const {
    out.append(separator_);
    out.append("<font color=\"");
    out.append(colour_);
    out.append("\">");
    AppendNumber(out, index + 1);
    out.append("</font>");
}

std::size_t NumberStrip::Size(int index) const {
    const auto k = static_cast<std::size_t>(index);
    std::string own;
    AppendOwnEntry(own, index);
    // Example: the strip minus entry k's link span (entries_[k] to starts_[k + 1]), plus its
    // coloured entry, plus the trailing separator.
    return links_.size() - (starts_[k + 1] - entries_[k]) + own.size() + separator_.size();
}
