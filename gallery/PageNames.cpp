// Page names, the alt attribute and the picture's src text.
#include "gallery/PageNames.h"

#include "gallery/GallerySettings.h"

#include <charconv>

// Index 0 returns FirstPageName as the user gave it; every other index gets a numbered name.
std::string PageFileName(const TGallerySettings& settings, int index) {
    if (index == 0)
        return settings.FirstPageName;
    std::string name;
    AppendNumberedPageName(name, index);
    return name;
}

// Pads to at least two digits, so 7 gives "07.html" and 123 gives "123.html"; twelve characters
// hold any int, sign included.
void AppendNumberedPageName(std::string& out, int index) {
    if (index < 10)
        out.push_back('0');
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, index);
    out.append(digits, result.ptr);
    out.append(".html");
}

// Empty unless the picture links onward and there is alt text to show.
std::string AltAttribute(const TGallerySettings& settings) {
    if (!settings.ClickToNext || settings.AltText.empty())
        return {};
    return " alt=\"" + settings.AltText + "\"";
}

std::string PictureSource(std::string_view fileName) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string source;
    source.reserve(fileName.size());
    for (std::size_t i = 0; i < fileName.size(); ++i) {
        const auto byte = static_cast<unsigned char>(fileName[i]);
        // C1 controls arrive as the two UTF-8 bytes C2 80..C2 9F.
        const bool c1Control = byte == 0xC2 && i + 1 < fileName.size() &&
                               static_cast<unsigned char>(fileName[i + 1]) >= 0x80 &&
                               static_cast<unsigned char>(fileName[i + 1]) <= 0x9F;
        // '%' is encoded too, so a name already holding "%20" keeps it as written: "a%20b" becomes
        // "a%2520b" and "x#1" becomes "x%231".
        if (byte < 0x20 || byte == 0x7F || byte == '%' || byte == '#' || byte == '?' || c1Control) {
            for (std::size_t n = 0; n < (c1Control ? 2u : 1u); ++n) {
                const auto b = static_cast<unsigned char>(fileName[i + n]);
                source.push_back('%');
                source.push_back(Hex[b >> 4]);
                source.push_back(Hex[b & 0x0F]);
            }
            // Steps over the second byte of a C1 pair, so C2 85 becomes "%C2%85".
            i += c1Control ? 1 : 0;
            continue;
        }
        // Entities are applied after percent-encoding; bytes from 0x80 up that are not C1 pairs
        // pass unchanged, so UTF-8 letters stay as they are.
        switch (byte) {
        case '&':
            source.append("&amp;");
            break;
        case '"':
            source.append("&quot;");
            break;
        case '<':
            source.append("&lt;");
            break;
        case '>':
            source.append("&gt;");
            break;
        default:
            source.push_back(static_cast<char>(byte));
        }
    }
    return source;
}

std::string_view StyleSheetFileName(std::string_view path) {
    // "C:\css\a.css" and "C:a.css" both give "a.css", and a path with none of the three characters
    // comes back whole; the result points into path.
    const auto cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}
