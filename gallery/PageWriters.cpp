// The head, foot, number strip, neighbour line and picture block of a page.
#include "gallery/PageWriters.h"

#include "gallery/Cp1251.h"
#include "gallery/GallerySettings.h"
#include "gallery/PageFile.h"
#include "gallery/PageNames.h"
#include "gallery/Product.h"
#include "gallery/RunHost.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

std::string Encoded(std::string_view utf8)
{
    std::string bytes;
    AppendAsCp1251(bytes, utf8);
    return bytes;
}

void AppendNumber(std::string& out, int number)
{
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

std::string_view WithoutFinalSlash(std::string_view address)
{
    if (!address.empty() && address.back() == '/')
        address.remove_suffix(1);
    return address;
}

} // namespace

void WritePageHead(PageFile& file, const TGallerySettings& settings)
{
    file.WriteLine("<HTML>");
    file.WriteLine("<HEAD>");
    file.WriteLine("<META NAME=\"GENERATOR\" CONTENT=\"Tessellon\">");
    file.WritePiece("<META NAME=\"Keywords\" CONTENT=\"Tessellon, ver 1.0.1, Brannoc, ");
    file.WritePiece(WithoutFinalSlash(HomePageAddress));
    file.WriteLine("\">");
    file.WriteLine("<TITLE></TITLE>");
    if (!settings.StyleSheetPath.empty()) {
        file.WritePiece("<LINK rel=\"stylesheet\" type=\"text/css\" href=\"");
        file.WritePiece(StyleSheetFileName(settings.StyleSheetPath));
        file.WriteLine("\">");
    }
    file.WriteLine("</HEAD>");
    file.WritePiece("<BODY ");
    file.WritePiece(settings.BodyAttributes);
    file.WriteLine(">");
    file.WriteLine("<CENTER>");
}

void WritePageFoot(PageFile& file)
{
    file.WriteLine("</CENTER>");
    file.WriteLine("</BODY>");
    file.WritePiece("<!-- ");
    file.WritePiece(Product::CopyrightNotice);
    file.WriteLine(" -->");
    file.WriteLine("</HTML>");
}

void WriteNumberStrip(PageFile& file, const TGallerySettings& settings, int index, TRunHost& host)
{
    // The strip is written N times per page and N pages per run: its texts are encoded once
    // per page and its entries appended straight into the file's buffer.
    const std::string separator = Encoded(settings.Separator);
    const std::string colour = Encoded(settings.ActiveLinkColour);
    const std::string firstPage = Encoded(settings.FirstPageName);
    const int count = static_cast<int>(settings.Pictures.size());
    const int perRow = std::max<std::int32_t>(1, settings.LinksPerRow);
    const std::size_t room = 2 * separator.size() + std::max(colour.size(), firstPage.size()) + 64;

    for (int k = 0; k < count; ++k) {
        host.PumpMessages();
        std::string& out = file.Buffer(room);
        if (k > 0 && k % perRow == 0) {
            out.append(separator);
            out.append("<BR>\r\n");
        }
        out.append(separator);
        if (k == index) {
            out.append("<font color=\"");
            out.append(colour);
            out.append("\">");
            AppendNumber(out, k + 1);
            out.append("</font>");
        } else {
            out.append("<a href=\"");
            if (k == 0)
                out.append(firstPage);
            else
                AppendNumberedPageName(out, k);
            out.append("\">");
            AppendNumber(out, k + 1);
            out.append("</a>");
        }
    }
    file.WriteBytes(separator);
}

void WriteNeighbourLinks(PageFile& file, const TGallerySettings& settings, int index)
{
    const int count = static_cast<int>(settings.Pictures.size());
    if (index > 0) {
        file.WritePiece("<a href=\"");
        file.WritePiece(PageFileName(settings, index - 1));
        file.WritePiece("\">");
        file.WritePiece(settings.PrevText);
        file.WritePiece("</a>");
    }
    file.WritePiece("&nbsp;&nbsp;&nbsp;&nbsp;");
    if (index < count - 1) {
        file.WritePiece("<a href=\"");
        file.WritePiece(PageFileName(settings, index + 1));
        file.WritePiece("\">");
        file.WritePiece(settings.NextText);
        file.WritePiece("</a>");
    }
    file.WriteLine("<br><br>");
}

namespace {

void WritePictureLine(PageFile& file, const TGallerySettings& settings, int index,
                      const std::string& altAttribute)
{
    const bool linked = settings.ClickToNext && index < static_cast<int>(settings.Pictures.size()) - 1;
    if (linked) {
        file.WritePiece("<a href=\"");
        file.WritePiece(PageFileName(settings, index + 1));
        file.WritePiece("\">");
    }
    file.WritePiece("<img src=\"");
    file.WritePiece(PictureSource(settings.Pictures[static_cast<std::size_t>(index)]));
    file.WritePiece("\"");
    // The last page's picture links nowhere, so it carries no alt text either.
    if (linked || !settings.ClickToNext)
        file.WritePiece(altAttribute);
    file.WriteLine(linked ? " border=\"0\"></a>" : " border=\"0\">");
}

void WriteUnderPhotoLine(PageFile& file, const TGallerySettings& settings)
{
    if (!settings.UnderPhotoText.empty())
        file.WriteLine(settings.UnderPhotoText);
}

} // namespace

void WritePictureBlock(PageFile& file, const TGallerySettings& settings, int index,
                       const std::string& altAttribute)
{
    if (settings.LinksAtTop) {
        file.WriteLine("<BR>");
        file.WriteLine("<BR>");
        WritePictureLine(file, settings, index, altAttribute);
        WriteUnderPhotoLine(file, settings);
    } else {
        WritePictureLine(file, settings, index, altAttribute);
        WriteUnderPhotoLine(file, settings);
        file.WriteLine("<BR>");
    }
}
