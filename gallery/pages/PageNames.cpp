// Page names, the alt attribute and the picture's src text.
#include "gallery/pages/PageNames.h"

#include "gallery/base/GallerySettings.h"
#include "gallery/base/Utf8.h"

#include <charconv>

std::string PageFileName(const TGallerySettings& settings, int index) {
    if (index == 0)
        return settings.FirstPageName;
    std::string name;
    AppendNumberedPageName(name, index);
    return name;
}

std::string PageLink(const TGallerySettings& settings, int index) {
    if (index == 0)
        return PictureSource(settings.FirstPageName);
    std::string name;
    AppendNumberedPageName(name, index);
    return name;
}

void AppendNumberedPageName(std::string& out, int index) {
    if (index < 10)
        out.push_back('0');
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, index);
    out.append(digits, result.ptr);
    out.append(".html");
}

std::string AltAttribute(const TGallerySettings& settings) {
    if (!settings.ClickToNext || settings.AltText.empty())
        return {};
    return " alt=\"" + settings.AltText + "\"";
}

namespace {

void AppendPercentEncoded(std::string& out, unsigned char byte) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(Hex[byte >> 4]);
    out.push_back(Hex[byte & 0x0F]);
}

// Bytes a URL parser would read as something other than part of the file name.
bool MustPercentEncode(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == '%' || byte == '#' || byte == '?' ||
           byte == '\\' || byte == ':';
}

} // namespace

std::string PictureSource(std::string_view fileName) {
    // A URL parser strips blanks at both ends of a src, so those blanks are encoded; the
    // ones inside stay as they are.
    const std::size_t leadingEnd = fileName.find_first_not_of(' ');
    const std::size_t trailingStart =
        leadingEnd == std::string_view::npos ? 0 : fileName.find_last_not_of(' ') + 1;

    std::string source;
    source.reserve(fileName.size());
    std::size_t at = 0;
    while (at < fileName.size()) {
        const std::size_t length = Utf8SequenceLength(fileName, at);
        const auto byte = static_cast<unsigned char>(fileName[at]);
        // A byte that is not UTF-8 (a name from another system's code page) keeps its exact
        // value only as %XX; as text it would become U+FFFD and name a file that does not exist.
        if (length == 0) {
            AppendPercentEncoded(source, byte);
            ++at;
            continue;
        }
        // C1 controls arrive as the two UTF-8 bytes C2 80..C2 9F.
        const bool c1Control =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(fileName[at + 1]) <= 0x9F;
        const bool edgeBlank = byte == ' ' && (at < leadingEnd || at >= trailingStart);
        if (c1Control || edgeBlank || (length == 1 && MustPercentEncode(byte))) {
            for (std::size_t n = 0; n < length; ++n)
                AppendPercentEncoded(source, static_cast<unsigned char>(fileName[at + n]));
            at += length;
            continue;
        }
        const std::string_view entity = length == 1 ? HtmlEntity(byte) : std::string_view();
        source.append(entity.empty() ? fileName.substr(at, length) : entity);
        at += length;
    }
    return source;
}

std::string_view HtmlEntity(char32_t c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return {};
    }
}

std::string_view StyleSheetFileName(std::string_view path) {
    const auto cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}
