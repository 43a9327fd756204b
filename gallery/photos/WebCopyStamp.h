// What a web copy records, in a comment segment of its own after the mark, of the photo it was
// made from and of itself as the program left it: a later run tells from it whether the photo
// has changed since (whatever its time says), and whether the copy has (the user's then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

struct WebCopyStamp {
    // The photo: a hash of its size and of its first and last SampleBytes. No time: the copy
    // is published, and what a photo's time would tell (when it was taken) is the user's.
    std::uint64_t photoSample = 0;
    // The copy: its size, and a hash of all its bytes but this segment's.
    std::uint64_t copySize = 0;
    std::uint64_t copyHash = 0;

    static constexpr std::size_t SampleBytes = 16 * 1024;

    // The photo's part, from the photo open as fd, whose fstat is info. Empty when it cannot be
    // read.
    static std::optional<WebCopyStamp> OfPhoto(int fd, const struct stat& info);
    // The copy's bytes, marked, with this stamp after the mark; its copy part is filled in.
    std::string Stamp(std::string_view copy);
    // The stamp of a copy beginning with firstBytes; empty for a copy without one (made by an
    // earlier version) or a file that is not a copy.
    static std::optional<WebCopyStamp> Read(std::string_view firstBytes);
    // The stamp of the file open as fd, looked for in its first FarthestBytes: further than
    // a copy of the program's has it, for a copy an editor has put segments of its own into.
    static std::optional<WebCopyStamp> ReadFrom(int fd);
    static constexpr std::size_t FarthestBytes = 64 * 1024;

    // True when the photo open as fd (fstat info) is the one the copy (fstat copy) was made
    // from: the same sample, whatever its time says; and where the volume keeps fine times
    // (coarse false), a photo whose inode changed after the copy's (written, or put there,
    // since) is not.
    bool SamePhoto(int fd, const struct stat& info, const struct stat& copy, bool coarse) const;
    // True when the copy open as fd (fstat info) is as the program left it: its size, and its
    // time as set (its photo's, photoModified, when known), or else its bytes.
    bool CopyAsLeft(int fd, const struct stat& info, const timespec* photoModified,
                    bool coarse) const;
};

// True when the file system of fd keeps times coarser than a nanosecond or may show them
// otherwise than set (FAT, exFAT, NTFS, shares, anything through FUSE): times are then compared
// to within two seconds.
bool CoarseTimes(int fd);
