// The head, foot, number strip, neighbour line and picture block of a page.
#include "gallery/PageWriters.h"

#include "gallery/GallerySettings.h"
#include "gallery/NumberStrip.h"
#include "gallery/PageCaptions.h"
#include "gallery/PageFile.h"
#include "gallery/PageNames.h"
#include "gallery/Product.h"

#include <string_view>

namespace {

std::string_view WithoutFinalSlash(std::string_view address) {
    if (!address.empty() && address.back() == '/')
        address.remove_suffix(1);
    return address;
}

constexpr std::string_view BuiltInStyle =
    "<STYLE type=\"text/css\">img{max-width:100%;max-height:calc(100vh - 5em);"
    "box-sizing:border-box}body{overflow-wrap:break-word}"
    "a,font{display:inline-block}</STYLE>";

} // namespace

void WritePageHead(PageFile& file, const TGallerySettings& settings, const PageCaption* caption) {
    file.WriteLine(caption ? "<HTML lang=\"ru\">" : "<HTML>");
    file.WriteLine("<HEAD>");
    // Without it a browser guesses the code page from the text and may show another alphabet.
    file.WriteLine(
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">");
    // Phones lay the page out at their own width instead of a zoomed-out 980 px.
    file.WriteLine("<META NAME=\"viewport\" CONTENT=\"width=device-width, initial-scale=1\">");
    file.WriteLine("<META NAME=\"GENERATOR\" CONTENT=\"Tessellon\">");
    file.WritePiece("<META NAME=\"Keywords\" CONTENT=\"");
    file.WritePiece(Product::Keywords);
    file.WritePiece(WithoutFinalSlash(HomePageAddress));
    file.WriteLine("\">");
    if (caption) {
        file.WritePiece("<TITLE>");
        file.WritePiece(caption->title);
        file.WriteLine("</TITLE>");
    } else {
        file.WriteLine("<TITLE></TITLE>");
    }
    // A picture shrinks to the window, aspect kept, leaving a strip row and a caption line in
    // view; the strip wraps where its separators give no break, between its entries (each a
    // box of its own), never inside a number. Before the user's style sheet, so the user's
    // rules win.
    file.WriteLine(BuiltInStyle);
    if (!settings.StyleSheetPath.empty()) {
        file.WritePiece("<LINK rel=\"stylesheet\" type=\"text/css\" href=\"");
        file.WritePiece(PictureSource(StyleSheetFileName(settings.StyleSheetPath)));
        file.WriteLine("\">");
    }
    file.WriteLine("</HEAD>");
    file.WritePiece("<BODY ");
    file.WritePiece(settings.BodyAttributes);
    file.WriteLine(">");
    file.WriteLine("<CENTER>");
}

void WritePageFoot(PageFile& file) {
    file.WriteLine("</CENTER>");
    file.WriteLine("</BODY>");
    file.WritePiece("<!-- ");
    file.WritePiece(Product::CopyrightNotice);
    file.WriteLine(" -->");
    file.WriteLine("</HTML>");
}

void WriteNumberStrip(PageFile& file, const TGallerySettings& settings, int index) {
    NumberStrip(settings).Copy(file, index);
}

void WriteNeighbourLinks(PageFile& file, const TGallerySettings& settings, int index) {
    const int count = static_cast<int>(settings.Pictures.size());
    if (index > 0) {
        file.WritePiece("<a href=\"");
        file.WritePiece(PageLink(settings, index - 1));
        file.WritePiece("\">");
        file.WritePiece(settings.PrevText);
        file.WritePiece("</a>");
    }
    file.WritePiece("&nbsp;&nbsp;&nbsp;&nbsp;");
    if (index < count - 1) {
        file.WritePiece("<a href=\"");
        file.WritePiece(PageLink(settings, index + 1));
        file.WritePiece("\">");
        file.WritePiece(settings.NextText);
        file.WritePiece("</a>");
    }
    file.WriteLine("<br><br>");
}

namespace {

// A picture with a description is named by it; the link around it then says where it leads
// in its title, with the alt text the user gave.
void WritePictureLine(PageFile& file, const TGallerySettings& settings, int index,
                      const std::string& altAttribute, const PageCaption* caption) {
    const bool linked =
        settings.ClickToNext && index < static_cast<int>(settings.Pictures.size()) - 1;
    const bool described = caption && !caption->alt.empty();
    if (linked) {
        file.WritePiece("<a href=\"");
        file.WritePiece(PageLink(settings, index + 1));
        if (described && !settings.AltText.empty()) {
            file.WritePiece("\" title=\"");
            file.WritePiece(settings.AltText);
        }
        file.WritePiece("\">");
    }
    file.WritePiece("<img src=\"");
    file.WritePiece(PictureSource(settings.Pictures[static_cast<std::size_t>(index)]));
    file.WritePiece("\"");
    if (described) {
        file.WritePiece(" alt=\"");
        file.WritePiece(caption->alt);
        file.WritePiece("\"");
    } else if (linked || !settings.ClickToNext) {
        // The last page's picture links nowhere, so it carries no alt text either.
        file.WritePiece(altAttribute);
    }
    file.WriteLine(linked ? " border=\"0\"></a>" : " border=\"0\">");
}

// The photo's description stands before the text under every photo.
void WriteUnderPhotoLines(PageFile& file, const TGallerySettings& settings,
                          const PageCaption* caption) {
    if (caption && !caption->description.empty())
        file.WriteLine(caption->description);
    if (!settings.UnderPhotoText.empty())
        file.WriteLine(settings.UnderPhotoText);
}

} // namespace

void WritePictureBlock(PageFile& file, const TGallerySettings& settings, int index,
                       const std::string& altAttribute, const PageCaption* caption) {
    if (settings.LinksAtTop) {
        file.WriteLine("<BR>");
        file.WriteLine("<BR>");
        WritePictureLine(file, settings, index, altAttribute, caption);
        WriteUnderPhotoLines(file, settings, caption);
    } else {
        WritePictureLine(file, settings, index, altAttribute, caption);
        WriteUnderPhotoLines(file, settings, caption);
        file.WriteLine("<BR>");
    }
}
