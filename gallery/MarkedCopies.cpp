// Only the web folder is read, never a photo: a copy's mark stands in its first bytes.
#include "gallery/MarkedCopies.h"

#include "gallery/WebCopy.h"
#include "gallery/WebCopyMark.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct FolderClose {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

bool Marked(int folder, const char* name) {
    // O_NOFOLLOW keeps a symbolic link from being read as a copy, and O_NONBLOCK keeps a FIFO
    // under a copy's name from blocking the open.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // At most WebCopy::MarkWithin bytes are read, fewer from a shorter file; a file that is not
    // regular leaves got at 0, so IsMarked sees empty text.
    std::string first(WebCopy::MarkWithin, '\0');
    std::size_t got = 0;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        while (got < first.size()) {
            const ssize_t n =
                ::pread(fd, first.data() + got, first.size() - got, static_cast<off_t>(got));
            // An interrupted read is tried again, while end of file or any other error stops with
            // the bytes read so far.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    ::close(fd);
    first.resize(got);
    return WebCopy::IsMarked(first);
}

} // namespace

// True at the first marked file found; false when the folder will not open, or when no mark turns
// up within MostEntries entries or MostLooked files read.
bool HoldsMarkedCopies(const std::string& folder) {
    const std::string path = folder + "/" + std::string(WebCopyFolder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::unique_ptr<DIR, FolderClose> listing(::fdopendir(fd));
    // When fdopendir fails the descriptor still belongs to this code and is closed here; once it
    // succeeds, closedir closes it through the DIR.
    if (!listing) {
        ::close(fd);
        return false;
    }
    std::size_t entries = 0, looked = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (++entries > MostEntries)
            break;
        // Hidden names are unfinished copies or the user's.
        if (entry->d_name[0] == '.' || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN))
            continue;
        // DT_UNKNOWN entries reach this point because some file systems give no type, and the
        // fstat in Marked then decides.
        if (Marked(::dirfd(listing.get()), entry->d_name))
            return true;
        if (++looked >= MostLooked)
            break;
    }
    return false;
}
