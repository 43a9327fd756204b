// Only the web folder is read, never a photo: a copy's mark stands among its first segments.
#include "gallery/photos/MarkedCopies.h"

#include "gallery/base/WebFolder.h"
#include "gallery/photos/WebCopyMark.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct FolderClose {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

bool Marked(int folder, const char* name) {
    // No link is followed and a FIFO does not block the open; fstat then keeps only regular files
    // for the mark check.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool marked = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && CarriesWebCopyMark(fd);
    ::close(fd);
    return marked;
}

} // namespace

bool HoldsMarkedCopies(const std::string& folder) {
    const std::string path = folder + "/" + std::string(WebCopyFolder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the unique_ptr's closedir also closes fd; if fdopendir fails, fd is still open
    // and must be closed by hand.
    const std::unique_ptr<DIR, FolderClose> listing(::fdopendir(fd));
    if (!listing) {
        ::close(fd);
        return false;
    }
    std::size_t entries = 0, looked = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        // Every entry counts toward the limit, including "." and ".." and the names skipped below,
        // so at most 1024 entries are read.
        if (++entries > MostEntries)
            break;
        // Hidden names are unfinished copies or the user's; thumbnails are the overview's.
        if (entry->d_name[0] == '.' || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) ||
            !ThumbnailPhoto(entry->d_name).empty())
            continue;
        if (Marked(::dirfd(listing.get()), entry->d_name))
            return true;
        // Only the files actually opened count here, so the search stops after 16 unmarked files.
        if (++looked >= MostLooked)
            break;
    }
    return false;
}
