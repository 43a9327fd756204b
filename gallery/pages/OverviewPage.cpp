// The overview: the same head lines as a page (code page, viewport, generator, so a later run
// and the removal know it as the program's), a grid style of its own, then one linked picture
// per page. Square cells with the picture cropped to fit, so the size of every cell is known
// before any picture arrives and nothing moves while they load.
#include "gallery/pages/OverviewPage.h"

#include "gallery/base/GallerySettings.h"
#include "gallery/base/Product.h"
#include "gallery/base/WebFolder.h"
#include "gallery/pages/PageCaptions.h"
#include "gallery/pages/PageFile.h"
#include "gallery/pages/PageNames.h"
#include "gallery/pages/PageWriters.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

// At least three columns on a 390 px phone, six or more on a desktop.
constexpr std::string_view OverviewStyle =
    "<STYLE type=\"text/css\">h1{font-size:1.5em;overflow-wrap:break-word}"
    "div{display:grid;grid-template-columns:repeat(auto-fill,minmax(110px,1fr));gap:6px}"
    "div a{display:block}div img{display:block;width:100%;height:auto;aspect-ratio:1;"
    "object-fit:cover}@media (min-width:700px){div{grid-template-columns:repeat(auto-fill,"
    "minmax(180px,1fr))}}</STYLE>";

// The cells a desktop or a phone shows before scrolling load at once; the rest as they come
// near.
constexpr int Eager = 30;

// A cell's size as the attributes give it; the style fits it to the column.
constexpr std::string_view CellSize = " width=\"300\" height=\"300\"";

// Text as text: markup characters in a folder's or a file's name are shown, not read.
std::string HtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string_view FolderName(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    const std::size_t slash = folder.rfind('/');
    return slash == std::string_view::npos || folder.size() == 1 ? folder
                                                                 : folder.substr(slash + 1);
}

} // namespace

void WriteOverview(PageFile& file, const TGallerySettings& settings,
                   const std::vector<std::string>& sources,
                   const std::vector<PageCaption>* captions) {
    const std::string heading = HtmlText(FolderName(settings.SourceFolder));
    file.WriteLine("<HTML>");
    file.WriteLine("<HEAD>");
    WriteHeadMeta(file);
    file.WritePiece("<TITLE>");
    file.WritePiece(heading);
    file.WriteLine("</TITLE>");
    file.WriteLine(OverviewStyle);
    WriteStyleSheetLink(file, settings);
    file.WriteLine("</HEAD>");
    file.WritePiece("<BODY ");
    file.WritePiece(settings.BodyAttributes);
    file.WriteLine(">");
    file.WritePiece("<H1>");
    file.WritePiece(heading);
    file.WriteLine("</H1>");
    file.WriteLine("<DIV>");
    for (std::size_t i = 0; i < sources.size() && i < settings.Pictures.size(); ++i) {
        file.WritePiece("<a href=\"");
        file.WritePiece(PageLink(settings, static_cast<int>(i)));
        file.WritePiece("\"><img src=\"");
        file.WritePiece(PictureSource(sources[i]));
        file.WritePiece("\" alt=\"");
        if (captions && i < captions->size() && !(*captions)[i].alt.empty())
            file.WritePiece((*captions)[i].alt);
        else
            file.WritePiece(HtmlText(settings.Pictures[i]));
        file.WritePiece("\"");
        file.WritePiece(CellSize);
        if (i >= Eager)
            file.WritePiece(" loading=\"lazy\"");
        file.WriteLine("></a>");
    }
    file.WriteLine("</DIV>");
    file.WriteLine("</BODY>");
    file.WritePiece("<!-- ");
    file.WritePiece(Product::CopyrightNotice);
    file.WriteLine(" -->");
    file.WriteLine("</HTML>");
}

std::uintmax_t OverviewSize(const TGallerySettings& settings,
                            const std::vector<PageCaption>* captions) {
    std::vector<std::string> sources;
    sources.reserve(settings.Pictures.size());
    // Each cell as the longest of what it may show: its thumbnail, its copy or its photo (a
    // name's blanks at its end are written escaped, in the middle as they are).
    const std::string folder = std::string(WebCopyFolder) + "/";
    for (const std::string& picture : settings.Pictures) {
        std::string longest = folder + ThumbnailName(picture);
        for (const std::string& other : {folder + picture, picture})
            if (PictureSource(other).size() > PictureSource(longest).size())
                longest = other;
        sources.push_back(longest);
    }
    PageFile page(PageFile::Mode::Measure);
    WriteOverview(page, settings, sources, captions);
    return page.TakeMeasured();
}
