// The segments of a JPEG file before its first scan, walked through a descriptor: the copies'
// mark, the Exif and XMP blocks and the frame header are all found by this one walk.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Reads with pread into a buffer that grows from 4 KiB to 64 KiB as the walk goes on, so a
// look at a photo's first segments reads a few kilobytes, and a file of millions of fill
// bytes costs a few hundred reads, not one read a byte. Every step moves forward, so the walk
// ends with the file; payloads are read only when asked for, and never past their segment.
class JpegSegments {
public:
    explicit JpegSegments(int fd) : fd_(fd) {}
    JpegSegments(const JpegSegments&) = delete;
    JpegSegments& operator=(const JpegSegments&) = delete;

    // Moves to the next segment with a length. False at the first scan (AtScan() then tells),
    // at the end of the picture or of the file, or where the bytes are not a JPEG's.
    bool Next();
    unsigned Marker() const { return marker_; }
    // The payload's size: the bytes after the segment's two length bytes.
    std::size_t Size() const { return size_; }
    // Where the current segment's payload begins in the file.
    off_t PayloadAt() const { return payloadAt_; }
    // Up to most first bytes of the current segment's payload; fewer where the file ends.
    std::string Payload(std::size_t most = 65535);
    // The walk stopped at the first scan's header: every segment before it was seen.
    bool AtScan() const { return atScan_; }

private:
    int Byte(off_t at); // -1 past the end of what can be read
    bool Finish(bool atScan);

    int fd_;
    bool started_ = false, finished_ = false, atScan_ = false;
    unsigned marker_ = 0;
    std::size_t size_ = 0;
    off_t payloadAt_ = 0;
    std::string buffer_;
    off_t bufferAt_ = 0;
    std::size_t chunk_ = 4096;
};
