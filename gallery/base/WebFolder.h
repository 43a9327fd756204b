// Where a gallery's web copies go.
#pragma once

#include <string>
#include <string_view>

// The subfolder of the picture folder that holds the web copies.
inline constexpr std::string_view WebCopyFolder = "web";

// A photo's thumbnail for the overview lies in the same folder under the photo's name with this
// added: "a.jpg" has "web/a.jpg.thumb.jpg". A copy keeps its photo's bare name, so the two meet
// only where the folder holds a photo named so, and then the photo's copy keeps the name.
inline constexpr std::string_view ThumbnailSuffix = ".thumb.jpg";

inline std::string ThumbnailName(std::string_view picture) {
    std::string name(picture);
    name += ThumbnailSuffix;
    return name;
}

// The photo a name in the web folder is the thumbnail of; empty when it is no thumbnail's.
inline std::string ThumbnailPhoto(std::string_view name) {
    if (name.size() <= ThumbnailSuffix.size() || !name.ends_with(ThumbnailSuffix))
        return {};
    return std::string(name.substr(0, name.size() - ThumbnailSuffix.size()));
}
