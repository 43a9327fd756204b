// Follows the writers piece by piece (WritePageHead, WriteNeighbourLinks, WritePictureBlock,
// NumberStrip, WritePageFoot); tst_run's pageSizesKnownBeforeTheRun compares the result with
// pages written for real, so a writer that changes shows here at once.
#include "gallery/PageSizes.h"

#include "gallery/Cp1251.h"
#include "gallery/GallerySettings.h"
#include "gallery/PageNames.h"
#include "gallery/Product.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// CR LF, as the page file ends each line.
constexpr std::uintmax_t LineEnd = 2;

// Bytes of a text once written to a page.
std::uintmax_t Encoded(std::string_view utf8) {
    // The text is converted into a scratch string only to count its bytes, since a Windows-1251
    // page can take fewer bytes than the UTF-8 input, as with a Cyrillic letter that is two bytes
    // in UTF-8 and one in the page.
    std::string bytes;
    AppendAsCp1251(bytes, utf8);
    return bytes.size();
}

// Counts decimal digits of a non-negative number: 0 and 9 give 1, 10 gives 2, and 123 gives 3.
std::uintmax_t Digits(int number) {
    std::uintmax_t digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

std::uintmax_t NumberedNameSize(int index) {
    // Follows the two-digit minimum of AppendNumberedPageName: index 5 ("05.html") is 7 bytes, and
    // 123 is 8.
    return std::max<std::uintmax_t>(2, Digits(index)) + std::strlen(".html");
}

std::uintmax_t HeadSize(const TGallerySettings& settings) {
    std::string_view home = HomePageAddress;
    if (!home.empty() && home.back() == '/')
        home.remove_suffix(1);
    // The final slash is dropped as the writer drops it, and the 9 line ends cover the nine lines
    // listed.
    std::uintmax_t size =
        std::strlen("<HTML>") + std::strlen("<HEAD>") +
        std::strlen(
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">") +
        std::strlen("<META NAME=\"GENERATOR\" CONTENT=\"Tessellon\">") +
        std::strlen("<META NAME=\"Keywords\" CONTENT=\"Tessellon, ver 1.0.1, Brannoc, ") +
        home.size() + std::strlen("\">") + std::strlen("<TITLE></TITLE>") + std::strlen("</HEAD>") +
        std::strlen("<BODY ") + Encoded(settings.BodyAttributes) + std::strlen(">") +
        std::strlen("<CENTER>") + 9 * LineEnd;
    if (!settings.StyleSheetPath.empty())
        size += std::strlen("<LINK rel=\"stylesheet\" type=\"text/css\" href=\"") +
                Encoded(StyleSheetFileName(settings.StyleSheetPath)) + std::strlen("\">") + LineEnd;
    return size;
}

std::uintmax_t FootSize() {
    return std::strlen("</CENTER>") + std::strlen("</BODY>") + std::strlen("<!-- ") +
           std::strlen(Product::CopyrightNotice) + std::strlen(" -->") + std::strlen("</HTML>") +
           4 * LineEnd;
}

// Only the tag and the quotes around href; the name and the link text are added for each link.
constexpr std::uintmax_t LinkOpen = std::char_traits<char>::length("<a href=\"\">");
constexpr std::uintmax_t LinkClose = std::char_traits<char>::length("</a>");

} // namespace

// One size per picture, in order, and empty when there are no pictures.
std::vector<std::uintmax_t> PageSizes(const TGallerySettings& settings) {
    const int count = static_cast<int>(settings.Pictures.size());
    std::vector<std::uintmax_t> sizes;
    if (count == 0)
        return sizes;
    sizes.reserve(static_cast<std::size_t>(count));

    // Page names as links see them; the first is the only one with characters to encode.
    const std::uintmax_t firstName = Encoded(settings.FirstPageName);
    auto nameSize = [&](int index) { return index == 0 ? firstName : NumberedNameSize(index); };

    const std::uintmax_t frame = HeadSize(settings) + FootSize();
    const std::uintmax_t separator = Encoded(settings.Separator);
    const std::uintmax_t colour = Encoded(settings.ActiveLinkColour);
    const std::uintmax_t prevText = Encoded(settings.PrevText);
    const std::uintmax_t nextText = Encoded(settings.NextText);
    const std::uintmax_t underPhoto =
        settings.UnderPhotoText.empty() ? 0 : Encoded(settings.UnderPhotoText) + LineEnd;
    const std::uintmax_t alt = Encoded(AltAttribute(settings));

    // Every entry as a link; each page turns its own into the coloured number.
    const int perRow = std::max<std::int32_t>(1, settings.LinksPerRow);
    // The strip opens with a separator, puts one before each entry, and adds a separator and a
    // <BR> line at each row start after the first; three pictures at two per row make five
    // separators.
    std::uintmax_t links = separator;
    for (int k = 0; k < count; ++k) {
        if (k > 0 && k % perRow == 0)
            links += separator + std::strlen("<BR>") + LineEnd;
        links += separator + LinkOpen + nameSize(k) + Digits(k + 1) + LinkClose;
    }
    const std::uintmax_t active =
        std::strlen("<font color=\"\">") + colour + std::strlen("</font>");

    for (int index = 0; index < count; ++index) {
        // The page's own entry loses its link tag and href name and gains the font wrapper, while
        // its number stays.
        std::uintmax_t size = frame + links - LinkOpen - nameSize(index) - LinkClose + active;
        if (settings.MakePrevNext) {
            if (index > 0)
                size += LinkOpen + nameSize(index - 1) + prevText + LinkClose;
            size += std::strlen("&nbsp;&nbsp;&nbsp;&nbsp;");
            if (index < count - 1)
                size += LinkOpen + nameSize(index + 1) + nextText + LinkClose;
            size += std::strlen("<br><br>") + LineEnd;
        }
        const bool linked = settings.ClickToNext && index < count - 1;
        if (linked)
            size += LinkOpen + nameSize(index + 1) + LinkClose;
        // The writer puts out PictureSource's escaped text, so that text is what gets measured.
        size += std::strlen("<img src=\"\"") +
                Encoded(PictureSource(settings.Pictures[static_cast<std::size_t>(index)])) +
                std::strlen(" border=\"0\">") + LineEnd;
        // When ClickToNext is off, AltAttribute is empty, so this adds nothing.
        if (linked || !settings.ClickToNext)
            size += alt;
        // Two line breaks above a picture under the strip, one below a picture above it.
        size += underPhoto + (settings.LinksAtTop ? 2 : 1) * (std::strlen("<BR>") + LineEnd);
        sizes.push_back(size);
    }
    return sizes;
}
