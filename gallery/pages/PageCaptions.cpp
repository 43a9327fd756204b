// Characters outside Windows-1251 stay UTF-8 here and become "&#N;" where the page is written.
#include "gallery/pages/PageCaptions.h"

#include "gallery/base/GallerySettings.h"
#include "gallery/base/TextDecoding.h"
#include "gallery/base/Utf8.h"
#include "gallery/pages/PageNames.h"

#include <string>
#include <string_view>

namespace {

// Written in place of everything past the most-th character.
constexpr std::string_view Ellipsis = "…";

// The folder's own name: the last part of its path; the text of its bytes, which a Windows disk
// may have given in Windows-1251.
std::string FolderName(std::string_view path) {
    // Trailing slashes go, but a lone "/" stays, so "/photos/trip//" gives "trip" and "/" gives
    // "/".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos && path != "/")
        path.remove_prefix(slash + 1);
    return FromUnnamedCode(path);
}

} // namespace

std::string EscapedText(std::string_view text, bool breaks, std::size_t most) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t characters = 0;
    // Each pass reads one code point. An invalid sequence counts as one character, U+FFFD, and
    // skips Utf8InvalidLength bytes.
    for (std::size_t at = 0; at < text.size();) {
        // This is checked before reading, so the mark comes only when text remains: with most 3,
        // "abcd" gives "abc…" but "abc" stays "abc".
        if (characters == most) {
            out.append(Ellipsis);
            break;
        }
        const std::size_t length = Utf8SequenceLength(text, at);
        char32_t c = 0xFFFD;
        if (length == 0) {
            at += Utf8InvalidLength(text, at);
        } else {
            c = Utf8CodePoint(text, at, length);
            at += length;
        }
        ++characters;
        // An entity counts as one character, though it writes several bytes.
        if (const std::string_view entity = HtmlEntity(c); !entity.empty()) {
            out.append(entity);
            continue;
        }
        switch (c) {
        case '\'':
            out.append("&#39;");
            continue;
        case '\t':
            out.push_back(' ');
            continue;
        case '\r':
        case '\n':
        case 0x2028:
        case 0x2029:
            // CR LF is one break and one character, not two.
            if (c == '\r' && at < text.size() && text[at] == '\n')
                ++at;
            out.append(breaks ? "<br>" : " ");
            continue;
        default:
            break;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            --characters; // a control character is left out and not counted
            continue;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::vector<PageCaption> PageCaptions(const TGallerySettings& settings,
                                      const std::vector<std::string>& descriptions) {
    const std::size_t count = settings.Pictures.size();
    // The folder part is cut at 200 characters. For example, the third of 12 pictures in
    // "/photos/trip" is titled "trip — 3 из 12".
    const std::string folder = EscapedText(FolderName(settings.SourceFolder), false, 200);
    const std::string of = " из " + std::to_string(count);
    std::vector<PageCaption> captions(count);
    for (std::size_t i = 0; i < count; ++i) {
        PageCaption& caption = captions[i];
        caption.title = folder + " — " + std::to_string(i + 1) + of;
        // A descriptions vector shorter than the pictures leaves the remaining pages undescribed,
        // with their titles unchanged.
        const std::string_view description =
            i < descriptions.size() ? std::string_view(descriptions[i]) : std::string_view();
        // With no description, description and alt stay empty, which the picture writer reads as
        // no caption text.
        if (description.empty())
            continue;
        caption.title += ": " + EscapedText(description, false, MostTitleCharacters);
        caption.description = "<br><span class=\"description\">" +
                              EscapedText(description, true, MostDescriptionCharacters) + "</span>";
        caption.alt = EscapedText(description, false, MostDescriptionCharacters);
    }
    return captions;
}
