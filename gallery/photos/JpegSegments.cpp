/*
 * Walks a JPEG's marker segments forward from its start marker, one Next call per segment, reading
 * bytes through a window buffer that Byte refills at the offset asked for. Next records the
 * current segment's marker, payload size and payload offset, which Marker, Size, PayloadAt and
 * Payload then report. Payload serves the bytes from the window when they lie within it, and
 * otherwise reads them from the descriptor. Finish ends the walk, so any later Next returns false
 * at once.
 */
#include "gallery/photos/JpegSegments.h"

#include "gallery/base/ReadAt.h"

#include <algorithm>

namespace {

constexpr std::size_t LargestChunk = 64 * 1024;

} // namespace

int JpegSegments::Byte(off_t at) {
    if (at < bufferAt_ || at >= bufferAt_ + static_cast<off_t>(buffer_.size())) {
        // The window restarts at the byte asked for, and each refill doubles the next chunk up to
        // the cap: 4096, 8192, 16384, 32768, then 65536 from then on.
        buffer_ = ReadAt(fd_, at, chunk_);
        bufferAt_ = at;
        chunk_ = std::min(LargestChunk, chunk_ * 2);
        if (buffer_.empty())
            return -1;
    }
    return static_cast<unsigned char>(buffer_[static_cast<std::size_t>(at - bufferAt_)]);
}

bool JpegSegments::Finish(bool atScan) {
    finished_ = true;
    atScan_ = atScan;
    return false;
}

bool JpegSegments::Next() {
    if (finished_)
        return false;
    off_t at = 2;
    if (!started_) {
        started_ = true;
        if (Byte(0) != 0xFF || Byte(1) != 0xD8)
            return Finish(false);
    } else {
        // The walk resumes just past the previous payload, so a caller may skip Payload and still
        // move on.
        at = payloadAt_ + static_cast<off_t>(size_);
    }
    for (;;) {
        // Bytes between segments, as some cameras write, are passed over as the decoder does.
        int byte = Byte(at);
        while (byte >= 0 && byte != 0xFF)
            byte = Byte(++at);
        if (byte < 0)
            return Finish(false);
        // Any number of fill bytes may stand before a marker.
        int marker = 0xFF;
        while (marker == 0xFF)
            marker = Byte(++at);
        ++at;
        if (marker == 0xDA)
            return Finish(true);
        // The end, the start again, no marker at all, or the file ended.
        if (marker == 0xD9 || marker == 0xD8 || marker <= 0x00)
            return Finish(false);
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) // markers without a length
            continue;
        const int high = Byte(at), low = Byte(at + 1);
        if (high < 0 || low < 0 || (high << 8 | low) < 2)
            return Finish(false);
        marker_ = static_cast<unsigned>(marker);
        // Length bytes 0x00 0x10 give 16, which counts the two length bytes themselves, so the
        // payload is 14 bytes.
        size_ = static_cast<std::size_t>((high << 8 | low) - 2);
        payloadAt_ = at + 2;
        return true;
    }
}

std::string JpegSegments::Payload(std::size_t most) {
    const std::size_t size = std::min(size_, most);
    const off_t end = bufferAt_ + static_cast<off_t>(buffer_.size());
    // The window serves the payload only when the whole requested range lies inside it; a partial
    // overlap is read again with pread.
    if (payloadAt_ >= bufferAt_ && payloadAt_ + static_cast<off_t>(size) <= end)
        return buffer_.substr(static_cast<std::size_t>(payloadAt_ - bufferAt_), size);
    return ReadAt(fd_, payloadAt_, size);
}
