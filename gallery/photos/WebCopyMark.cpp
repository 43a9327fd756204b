/*
 * Walks the JPEG's segment heads and answers true at the first comment no longer than a stamped
 * mark whose content is the mark.
 */
#include "gallery/photos/WebCopyMark.h"

#include "gallery/photos/JpegSegments.h"

bool CarriesWebCopyMark(int fd) {
    JpegSegments segments(fd);
    while (segments.Next())
        if (segments.Marker() == 0xFE &&
            segments.Size() <=
                WebCopyComment.size() + WebCopyStampLead.size() + WebCopyStampDigits &&
            IsWebCopyMark(segments.Payload()))
            return true;
    return false;
}
