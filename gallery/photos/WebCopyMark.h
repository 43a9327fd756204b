// The mark that tells a web copy this program made from any other picture.
#pragma once

#include "gallery/base/WebFolder.h"

#include <cstddef>
#include <string_view>

// A web copy carries this text as a JPEG comment segment (COM, 0xFFFE) of its own before its
// first scan. Only files that carry it are the program's to replace or remove.
inline constexpr std::string_view WebCopyComment = "Tessellon web copy";
// Copies carry it followed by their stamp (see WebCopyStamp), in the one segment, since some
// editors keep only one comment of a picture; copies of earlier versions carry it alone.
inline constexpr std::string_view WebCopyStampLead = " stamp ";
inline constexpr std::size_t WebCopyStampDigits = 48;

// True when a comment segment's content is the mark, stamped or not.
inline bool IsWebCopyMark(std::string_view comment) {
    if (!comment.starts_with(WebCopyComment))
        return false;
    const std::string_view rest = comment.substr(WebCopyComment.size());
    return rest.empty() || (rest.size() == WebCopyStampLead.size() + WebCopyStampDigits &&
                            rest.starts_with(WebCopyStampLead));
}

// True when the JPEG open as fd has a comment segment before its first scan whose content
// IsWebCopyMark: a comment that only begins with it otherwise, or the mark's bytes inside the
// picture data, do not count. Only the segments' heads and comments are read.
bool CarriesWebCopyMark(int fd);
