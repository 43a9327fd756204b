// The head, foot, number strip, neighbour line and picture block of a page.
#include "gallery/pages/PageWriters.h"

#include "gallery/base/GallerySettings.h"
#include "gallery/base/Product.h"
#include "gallery/pages/OverviewPage.h"
#include "gallery/pages/PageCaptions.h"
#include "gallery/pages/PageFile.h"
#include "gallery/pages/PageNames.h"

#include <string_view>

namespace {

std::string_view WithoutFinalSlash(std::string_view address) {
    if (!address.empty() && address.back() == '/')
        address.remove_suffix(1);
    return address;
}

constexpr std::string_view BuiltInStyle =
    "<STYLE type=\"text/css\">img{max-width:100%;max-height:calc(100vh - 6em - 8px);"
    "box-sizing:border-box}img,a:has(>img){position:sticky;bottom:0}"
    "body{overflow-wrap:break-word}a,font{display:inline-block}"
    "a:not(:has(img)):focus{position:relative;z-index:1}"
    "@media (max-width:600px){a,font{min-width:24px;line-height:24px;margin:2px}"
    "img{max-height:calc(100vh - 6em - 24px)}}</STYLE>";

// ArrowRight and PageDown, or a swipe to the left, go to the next page; ArrowLeft and PageUp, or
// a swipe to the right, to the previous one; Escape to the overview. Keys with a modifier, a
// key an element has taken, a pinch and a mostly upright stroke are left to the browser.
constexpr std::string_view BrowsingScript =
    "<SCRIPT>(function(){function go(r){var l=document.querySelector('link[rel=\"'+r+'\"]');"
    "if(l)location.href=l.href;return!!l}"
    "document.addEventListener(\"keydown\",function(e){"
    "if(e.defaultPrevented||e.altKey||e.ctrlKey||e.metaKey||e.shiftKey)return;var k=e.key,"
    "r=k==\"ArrowRight\"||k==\"PageDown\"?\"next\":k==\"ArrowLeft\"||k==\"PageUp\"?"
    "\"prev\":k==\"Escape\"?\"index\":\"\";if(r&&go(r))e.preventDefault()});"
    "var x=null,y=0;document.addEventListener(\"touchstart\",function(e){"
    "var v=window.visualViewport;x=e.touches.length==1&&!(v&&v.scale>1.01)?"
    "e.touches[0].clientX:null;y=e.touches[0].clientY},{passive:true});"
    "document.addEventListener(\"touchend\",function(e){if(x===null)return;"
    "var t=e.changedTouches[0],dx=t.clientX-x,dy=t.clientY-y;x=null;"
    "if(Math.abs(dx)>=50&&Math.abs(dx)>2*Math.abs(dy))go(dx<0?\"next\":\"prev\")},"
    "{passive:true})})()</SCRIPT>";

} // namespace

void WritePageBrowsing(PageFile& file, const TGallerySettings& settings, int index) {
    file.WritePiece("<LINK rel=\"index\" href=\"");
    file.WritePiece(OverviewFileName);
    file.WriteLine("\">");
    if (index > 0) {
        file.WritePiece("<LINK rel=\"prev\" href=\"");
        file.WritePiece(PageLink(settings, index - 1));
        file.WriteLine("\">");
    }
    if (index < static_cast<int>(settings.Pictures.size()) - 1) {
        file.WritePiece("<LINK rel=\"next\" href=\"");
        file.WritePiece(PageLink(settings, index + 1));
        file.WriteLine("\">");
    }
    file.WriteLine(BrowsingScript);
}

void WriteOverviewLink(PageFile& file) {
    file.WritePiece("<a href=\"");
    file.WritePiece(OverviewFileName);
    file.WritePiece("\">Обзор</a> ");
}

void WriteStyleSheetLink(PageFile& file, const TGallerySettings& settings) {
    if (settings.StyleSheetPath.empty())
        return;
    file.WritePiece("<LINK rel=\"stylesheet\" type=\"text/css\" href=\"");
    file.WritePiece(PictureSource(StyleSheetFileName(settings.StyleSheetPath)));
    file.WriteLine("\">");
}

void WriteHeadMeta(PageFile& file) {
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
}

void WritePageHead(PageFile& file, const TGallerySettings& settings, int index,
                   const PageCaption* caption) {
    file.WriteLine(caption ? "<HTML lang=\"ru\">" : "<HTML>");
    file.WriteLine("<HEAD>");
    WriteHeadMeta(file);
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
    WriteStyleSheetLink(file, settings);
    if (settings.MakeOverview && index >= 0)
        WritePageBrowsing(file, settings, index);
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
