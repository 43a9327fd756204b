// The style sheet is copied byte for byte, only its line breaks become CR LF. It is streamed,
// so a huge file costs time but no memory, and it is never waited on: a pipe or a device
// would block the window thread or never end.
#include "gallery/pages/StyleSheet.h"

#include "gallery/base/Errors.h"
#include "gallery/files/ReplacingFile.h"
#include "gallery/pages/PageNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t ChunkSize = 64 * 1024;

// The path as the user should read it in a message: from the root; as given when the working
// folder cannot be told.
std::string Absolute(const std::string& path) {
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? path : absolute.native();
}

// The error number is taken before the path is made absolute, which may change errno.
[[noreturn]] void Refuse(const std::string& path, int err) {
    throw EFOpenError(Absolute(path), err);
}

// Refuses anything but a regular file; a folder keeps the system's own wording.
void RefuseUnlessRegular(const std::string& path, mode_t mode) {
    if (S_ISREG(mode))
        return;
    if (S_ISDIR(mode))
        throw EFOpenError(Absolute(path), EISDIR);
    const char* kind = S_ISFIFO(mode)                   ? "a named pipe"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : "not a plain file";
    throw EFOpenError(Absolute(path), std::string("It is ") + kind + ", not a regular file");
}

// Opens path for reading, resolving it part by part so that each symbolic link on the way is
// followed only when it is the user's or belongs to the owner of the folder that holds it: the
// kernel's protected_symlinks rule, applied here whatever the system sets and in every folder,
// as a group-writable one is as open to a planted link as a sticky one. Another user's link to
// the user's private file is never read. A regular file is opened only once it has been seen
// as one, and only as the file seen; anything else is refused without being opened.
// Returns the descriptor; UntrustedLink; or -1 with errno set, 0 when info tells what the
// file is that is no regular file.
constexpr int UntrustedLink = -2;
int OpenThroughTrustedLinks(const std::string& path, struct stat& info) {
    std::deque<std::string> parts;
    const auto split = [&parts](const std::string& text) {
        std::deque<std::string> more;
        for (std::size_t at = 0; at <= text.size();) {
            std::size_t slash = text.find('/', at);
            if (slash == std::string::npos)
                slash = text.size();
            if (slash > at && text.compare(at, slash - at, ".") != 0)
                more.push_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        parts.insert(parts.begin(), more.begin(), more.end());
    };
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    int folder = ::open(path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    split(path);
    const auto fail = [&folder](int err) {
        if (folder >= 0)
            ::close(folder);
        errno = err;
        return -1;
    };
    if (folder < 0)
        return -1;
    if (parts.empty()) // "/" or "."
        return fail(EISDIR);
    const bool mustBeFolder = path.back() == '/';
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        const int fd = ::openat(folder, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            const int err = errno;
            if (fd >= 0)
                ::close(fd);
            return fail(err);
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat holder {};
            if (::fstat(folder, &holder) != 0 ||
                (info.st_uid != ::geteuid() && info.st_uid != holder.st_uid)) {
                ::close(fd);
                fail(0);
                return UntrustedLink;
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(fd, "", target.data(), target.size());
            ::close(fd);
            if (length <= 0 || ++links > 40)
                return fail(length < 0 ? errno : ELOOP);
            target.resize(static_cast<std::size_t>(length));
            split(target);
            if (target.front() == '/') {
                ::close(folder);
                folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (folder < 0)
                    return -1;
            }
            continue;
        }
        if (!parts.empty() || (mustBeFolder && S_ISDIR(info.st_mode))) {
            if (!S_ISDIR(info.st_mode)) {
                ::close(fd);
                return fail(ENOTDIR);
            }
            ::close(folder);
            folder = fd;
            continue;
        }
        ::close(fd);
        if (mustBeFolder && !S_ISDIR(info.st_mode))
            return fail(ENOTDIR);
        if (!S_ISREG(info.st_mode))
            return fail(0); // info tells what it is
        const int file =
            ::openat(folder, part.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        if (file < 0)
            return fail(errno == ELOOP ? EAGAIN : errno); // a link put there meanwhile
        if (::fstat(file, &opened) != 0 || opened.st_dev != info.st_dev ||
            opened.st_ino != info.st_ino) {
            ::close(file);
            return fail(EAGAIN);
        }
        ::close(folder);
        info = opened;
        return file;
    }
    return fail(EISDIR);
}

class SourceFile {
public:
    // Refuses anything but a regular file, reached through links the user may trust.
    explicit SourceFile(const std::string& path) {
        for (int attempt = 0; fd_ < 0; ++attempt) {
            fd_ = OpenThroughTrustedLinks(path, info_);
            if (fd_ >= 0)
                break;
            const int err = errno;
            if (fd_ == -1 && err == 0)
                RefuseUnlessRegular(path, info_.st_mode);
            if (fd_ == UntrustedLink)
                throw EFOpenError::Refused(
                    "Файл стилей открывается через ссылку другого пользователя и не будет "
                    "прочитан: " +
                    Absolute(path));
            // Swapped between the look and the opening: looked at again, a few times.
            if (err != EAGAIN || attempt == 3)
                Refuse(path, err == EAGAIN ? EBUSY : err);
        }
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    const struct stat& Info() const { return info_; }

    // Up to size bytes; 0 at the end of the file.
    std::size_t Read(char* into, std::size_t size) {
        for (;;) {
            const ssize_t got = ::read(fd_, into, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                throw EInOutError::FromErrno(errno);
        }
    }

    // True when the file is as it was when opened or last rewound: the same size, written
    // and changed at the same moments, so what was read of it is one whole version.
    bool Unchanged() const {
        struct stat now {};
        if (::fstat(fd_, &now) != 0)
            throw EInOutError::FromErrno(errno);
        return now.st_size == info_.st_size && now.st_mtim.tv_sec == info_.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == info_.st_mtim.tv_nsec &&
               now.st_ctim.tv_sec == info_.st_ctim.tv_sec &&
               now.st_ctim.tv_nsec == info_.st_ctim.tv_nsec;
    }

    // Back to the start, to read the file's present version.
    void Rewind() {
        if (::lseek(fd_, 0, SEEK_SET) != 0 || ::fstat(fd_, &info_) != 0)
            throw EInOutError::FromErrno(errno);
    }

private:
    struct stat info_ {};
    int fd_ = -1;
};

} // namespace

// Runs without a line break are copied whole: sixteen bytes at a time where SSE2 is there,
// then what memchr finds.
char* CrLfLineBreaks::Convert(std::string_view piece, char* out) {
    const char* at = piece.data();
    const char* const end = at + piece.size();
    if (at == end)
        return out; // an empty piece changes nothing, not even a CR waiting for its LF
    if (afterCr_ && *at == '\n')
        ++at; // the CR before it, at the end of the last piece, has already become CR LF
    afterCr_ = false;
#if defined(__SSE2__)
    // All sixteen bytes are stored and out moves on only past those before the line break:
    // out never runs more than twice the bytes read ahead of the piece's start, so the store
    // stays inside the room given.
    const __m128i crs = _mm_set1_epi8('\r');
    const __m128i lfs = _mm_set1_epi8('\n');
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto breaks = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, crs), _mm_cmpeq_epi8(bytes, lfs))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        if (breaks == 0) {
            at += 16;
            out += 16;
            continue;
        }
        const int before = __builtin_ctz(breaks);
        at += before;
        out += before;
        *out++ = '\r';
        *out++ = '\n';
        if (*at++ == '\r') {
            if (at == end) {
                afterCr_ = true;
                return out;
            }
            if (*at == '\n')
                ++at;
        }
    }
    if (at == end)
        return out;
#endif
    const auto next = [end](const char* from, char c) {
        const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return found ? static_cast<const char*>(found) : end;
    };
    // The next CR and the next LF from at, or end; each is searched again only once passed.
    const char* cr = next(at, '\r');
    const char* lf = next(at, '\n');
    for (;;) {
        const char* const lineBreak = std::min(cr, lf);
        std::memcpy(out, at, static_cast<std::size_t>(lineBreak - at));
        out += lineBreak - at;
        if (lineBreak == end)
            return out;
        *out++ = '\r';
        *out++ = '\n';
        at = lineBreak + 1;
        if (*lineBreak == '\r') {
            if (at == end) {
                afterCr_ = true;
                return out;
            }
            if (*at == '\n')
                ++at;
        }
        if (cr < at)
            cr = next(at, '\r');
        if (lf < at)
            lf = next(at, '\n');
    }
}

namespace {

// Whether every LF of [at, end) follows a CR and every CR comes before an LF, given whether
// the byte before at is a CR (its LF then opens the range); a CR as the last byte fails.
// Sixteen bytes at a time where SSE2 is there: one bit per byte for CR and for LF, and the LF
// bits must be the CR bits moved on by one.
bool OnlyCrLf(const char* at, const char* const end, bool afterCr) {
#if defined(__SSE2__)
    const __m128i crs = _mm_set1_epi8('\r');
    const __m128i lfs = _mm_set1_epi8('\n');
    unsigned carry = afterCr ? 1 : 0;
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crs)));
        const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lfs)));
        if (lf != (((cr << 1) | carry) & 0xFFFF))
            return false;
        carry = cr >> 15;
    }
    afterCr = carry != 0;
#endif
    for (; at != end; ++at) {
        if ((*at == '\n') != afterCr)
            return false;
        afterCr = *at == '\r';
    }
    return !afterCr;
}

} // namespace

// An LF that opens the piece is a lone one, or the end of a CR LF that began in the last piece
// and has been written already: either way the piece changes.
bool CrLfLineBreaks::TakeUnchanged(std::string_view piece) {
    if (piece.empty())
        return true; // as Convert, an empty piece leaves a CR waiting for its LF
    if (!OnlyCrLf(piece.data(), piece.data() + piece.size(), false))
        return false;
    afterCr_ = false;
    return true;
}

void CrLfLineBreaks::Convert(std::string_view piece, std::string& out) {
    const std::size_t before = out.size();
    out.resize(before + 2 * piece.size());
    out.resize(static_cast<std::size_t>(Convert(piece, out.data() + before) - out.data()));
}

std::string WithCrLfLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    CrLfLineBreaks().Convert(text, out);
    return out;
}

void CopyStyleSheet(const std::string& styleSheetPath, const std::function<void()>& pump) {
    SourceFile source(styleSheetPath);
    // The copy may be the very file it is read from: the new text goes to a file of its own
    // and takes the name only when complete, so the old one is read to its end.
    const std::string name(StyleSheetFileName(styleSheetPath));
    // 64 KiB at a time, so that a slow share still lets the windows be served often.
    const std::unique_ptr<char[]> chunk(new char[ChunkSize]);
    const std::unique_ptr<char[]> converted(new char[2 * ChunkSize]);
    // A sheet saved or cut while it is read would give a copy of no version of it: it is read
    // again, and refused when it keeps changing.
    constexpr int Readings = 3;
    for (int reading = 1;; ++reading) {
        ReplacingFile copy;
        copy.LimitPermissionsTo(source.Info());
        try {
            copy.Open(name);
        } catch (const EInOutError& failure) {
            throw EFCreateError(Absolute(name), failure.Cause());
        }
        CrLfLineBreaks lineBreaks;
        while (const std::size_t got = source.Read(chunk.get(), ChunkSize)) {
            const std::string_view piece(chunk.get(), got);
            if (lineBreaks.TakeUnchanged(piece)) {
                copy.WriteThrough(piece); // a CR LF sheet is written as read
            } else {
                const char* const end = lineBreaks.Convert(piece, converted.get());
                copy.WriteThrough(std::string_view(
                    converted.get(), static_cast<std::size_t>(end - converted.get())));
            }
            if (pump)
                pump();
        }
        if (source.Unchanged()) {
            copy.Commit();
            return;
        }
        copy.Discard();
        if (reading == Readings)
            throw EFOpenError::Refused(
                "Файл стилей изменялся во время копирования, копия не создана: " +
                Absolute(styleSheetPath));
        source.Rewind();
    }
}
