// The stamp is text after the mark, fixed in length (hexadecimal fields), so that the copy's size
// can be written into the copy itself. Hashes are FNV-1a: they tell edits apart, not attacks; the
// sample is small enough that a re-run over a card reads a few pages of each photo, not all.
#include "gallery/photos/WebCopyStamp.h"

#include "gallery/base/ReadAt.h"
#include "gallery/photos/WebCopyMark.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Three 64-bit fields (photo sample, copy size, copy hash), each as 16 hex digits, fill the mark's
// 48 digits; the static_assert breaks the build if one count changes without the other.
constexpr std::size_t Fields = 3;
static_assert(Fields * 16 == WebCopyStampDigits);
// A stamped comment's content is the mark, the lead and the digits; its whole segment adds 4 bytes
// for marker and length.
constexpr std::size_t PayloadSize =
    WebCopyComment.size() + WebCopyStampLead.size() + WebCopyStampDigits;

// FNV-1a's 64-bit offset basis; the multiplier below is the 64-bit FNV prime.
constexpr std::uint64_t FnvStart = 0xcbf29ce484222325ull;

// Continues from hash, so Fnv(Fnv(FnvStart, a), b) hashes a followed by b; this is how the copy
// hash skips the stamp's segment.
std::uint64_t Fnv(std::uint64_t hash, std::string_view bytes) {
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Always writes 16 lowercase digits, most significant first, zero-padded, so each field keeps its
// width: 0x1f becomes fourteen zeros then "1f".
void AppendHex(std::string& out, std::uint64_t value) {
    static constexpr char Digits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4)
        out.push_back(Digits[(value >> shift) & 0xF]);
}

// Where a segment lies in a JPEG's first bytes: from its marker to its end.
struct Span {
    std::size_t from = 0, to = 0;
};

// The segment before the first scan for which found(marker, payload) is true.
template <class Found> std::optional<Span> FindSegment(std::string_view jpeg, Found&& found) {
    // Without the start-of-image marker FF D8 there are no segments to find.
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
        static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return std::nullopt;
    // Each segment is FF, a marker byte, and a big-endian length that counts its own two bytes but
    // not the marker's.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF)
            return std::nullopt;
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        // Fill bytes before a marker are stepped over one at a time.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The search ends at the first scan or the image's end: scan data carries no length to
        // step over.
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        // A length below 2 cannot even cover itself.
        if (length < 2)
            return std::nullopt;
        // A segment running past the given bytes is not offered to found; at still moves past it,
        // so the loop ends. At 20 with length 0x0042 the span is {20, 88}.
        if (at + 2 + length <= jpeg.size() && found(marker, jpeg.substr(at + 4, length - 2)))
            return Span{at, at + 2 + length};
        at += 2 + length;
    }
    return std::nullopt;
}

// Only a comment exactly PayloadSize long counts, so an unstamped mark is not taken for a stamp.
std::optional<Span> StampSegment(std::string_view jpeg) {
    return FindSegment(jpeg, [](unsigned marker, std::string_view payload) {
        return marker == 0xFE && payload.size() == PayloadSize && IsWebCopyMark(payload);
    });
}

bool Within(const timespec& a, const timespec& b, bool coarse) {
    if (!coarse)
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    const long long difference = (static_cast<long long>(a.tv_sec) - b.tv_sec) * 1000000000ll +
                                 (static_cast<long long>(a.tv_nsec) - b.tv_nsec);
    return std::llabs(difference) < 2000000000ll;
}

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

} // namespace

// Hashes the size's eight bytes low first, then the head, then a tail that never overlaps it: for
// 20480 bytes, tailFrom is max(16384, 4096) = 16384, a 4096-byte tail. A photo of SampleBytes or
// less is hashed by its head alone.
std::optional<WebCopyStamp> WebCopyStamp::OfPhoto(int fd, const struct stat& info) {
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t hash = FnvStart;
    for (int shift = 0; shift < 64; shift += 8)
        hash = Fnv(hash, std::string(1, static_cast<char>(size >> shift)));
    const std::string head = ReadAt(fd, 0, SampleBytes);
    // A short read gives no stamp rather than a hash of part of the photo.
    if (head.size() < std::min<std::uint64_t>(SampleBytes, size))
        return std::nullopt;
    hash = Fnv(hash, head);
    if (size > SampleBytes) {
        const std::uint64_t tailFrom = std::max<std::uint64_t>(SampleBytes, size - SampleBytes);
        const std::string tail =
            ReadAt(fd, static_cast<off_t>(tailFrom), static_cast<std::size_t>(size - tailFrom));
        if (tail.size() != size - tailFrom)
            return std::nullopt;
        hash = Fnv(hash, tail);
    }
    WebCopyStamp stamp;
    stamp.photoSample = hash;
    return stamp;
}

std::string WebCopyStamp::Stamp(std::string_view copy) {
    const auto mark = FindSegment(copy, [](unsigned marker, std::string_view payload) {
        return marker == 0xFE && payload == WebCopyComment;
    });
    // The mark's segment gives way to the stamped one.
    const Span replaced = mark ? *mark : Span{2, 2};
    const std::string_view before = copy.substr(0, replaced.from);
    const std::string_view after = copy.substr(replaced.to);
    // The size is of the stamped result; the hash covers only the bytes outside the stamp's
    // segment, so it need not include itself and CopyAsLeft can recompute it by skipping that
    // span.
    copySize = before.size() + 4 + PayloadSize + after.size();
    copyHash = Fnv(Fnv(FnvStart, before), after);
    std::string stamped;
    stamped.reserve(copySize);
    stamped.append(before);
    stamped += "\xFF\xFE";
    // The length field counts itself: PayloadSize + 2, high byte first.
    stamped.push_back(static_cast<char>((PayloadSize + 2) >> 8));
    stamped.push_back(static_cast<char>((PayloadSize + 2) & 0xFF));
    stamped += WebCopyComment;
    stamped += WebCopyStampLead;
    // This order must match Read's values[0], [1] and [2].
    AppendHex(stamped, photoSample);
    AppendHex(stamped, copySize);
    AppendHex(stamped, copyHash);
    stamped.append(after);
    return stamped;
}

std::optional<WebCopyStamp> WebCopyStamp::Read(std::string_view firstBytes) {
    const auto span = StampSegment(firstBytes);
    if (!span)
        return std::nullopt;
    // The digits follow the marker, length, mark and lead.
    const std::string_view text = firstBytes.substr(
        span->from + 4 + WebCopyComment.size() + WebCopyStampLead.size(), WebCopyStampDigits);
    std::uint64_t values[Fields];
    for (std::size_t i = 0; i < Fields; ++i) {
        const char* first = text.data() + i * 16;
        const auto [end, error] = std::from_chars(first, first + 16, values[i], 16);
        // Each field must parse as all 16 hex digits, or the file has no stamp.
        if (error != std::errc() || end != first + 16)
            return std::nullopt;
    }
    WebCopyStamp stamp;
    stamp.photoSample = values[0];
    stamp.copySize = values[1];
    stamp.copyHash = values[2];
    return stamp;
}

std::optional<WebCopyStamp> WebCopyStamp::ReadFrom(int fd) {
    // A stamp beyond the first FarthestBytes is not found.
    return Read(ReadAt(fd, 0, FarthestBytes));
}

bool WebCopyStamp::SamePhoto(int fd, const struct stat& info, const struct stat& copy,
                             bool coarse) const {
    // On a fine-timed volume a photo changed after the copy fails before any read.
    if (!coarse && Later(info.st_ctim, copy.st_ctim))
        return false;
    const auto now = OfPhoto(fd, info);
    return now && now->photoSample == photoSample;
}

bool WebCopyStamp::CopyAsLeft(int fd, const struct stat& info, const timespec* photoModified,
                              bool coarse) const {
    // A size mismatch fails first, without reading.
    if (static_cast<std::uint64_t>(info.st_size) != copySize)
        return false;
    // A copy whose time still matches its photo's is taken as left without reading its bytes.
    if (photoModified != nullptr && Within(info.st_mtim, *photoModified, coarse))
        return true;
    // A volume that did not keep the time the copy was given, or a copy whose photo is gone or
    // changed: its bytes tell.
    const std::string bytes = ReadAt(fd, 0, static_cast<std::size_t>(copySize));
    // Looked for only as far as ReadFrom looks, and a short read fails even with a stamp found.
    const auto span = StampSegment(std::string_view(bytes).substr(0, FarthestBytes));
    if (bytes.size() != copySize || !span)
        return false;
    const std::string_view all(bytes);
    return Fnv(Fnv(FnvStart, all.substr(0, span->from)), all.substr(span->to)) == copyHash;
}

// A failing fstatfs counts as coarse, so comparisons loosen rather than fail. Only the listed
// types, which keep times as set to the nanosecond, are fine; any other, unknown ones included, is
// coarse.
bool CoarseTimes(int fd) {
    struct statfs disk {};
    if (::fstatfs(fd, &disk) != 0)
        return true;
    switch (static_cast<unsigned long>(disk.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // F2FS
    case 0x794C7630: // overlay
        return false;
    default:
        return true;
    }
}
