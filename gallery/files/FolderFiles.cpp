// Device and inode decide sameness, so "./a.jpg", "sub/../a.jpg", an absolute path and a hard
// link all name the one file they reach. Every name is asked of the file system itself, since
// one that folds case finds "img_0001.jpg" where the listing holds only "IMG_0001.JPG". Such a
// name is tied to the listed spelling it folds to: exFAT through FUSE gives each spelling an
// inode number of its own. The checks are a snapshot taken just before the run writes.
#include "gallery/files/FolderFiles.h"

#include "gallery/base/ReadAt.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// named: what the name itself is, a symbolic link or the file; info: what it leads to.
FileFacts FactsOf(const struct stat& named, const struct stat& info) {
    FileFacts facts;
    facts.symbolicLink = S_ISLNK(named.st_mode);
    facts.mode = named.st_mode;
    facts.owner = named.st_uid;
    facts.group = named.st_gid;
    facts.device = named.st_dev;
    facts.inode = named.st_ino;
    facts.regular = S_ISREG(info.st_mode);
    facts.size = info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
    facts.allocated = info.st_blocks > 0 ? static_cast<std::uintmax_t>(info.st_blocks) * 512 : 0;
    facts.lastName = info.st_nlink == 1;
    return facts;
}

std::string WithAsciiCaseSwapped(const std::string& name) {
    std::string swapped = name;
    for (char& c : swapped) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return swapped;
}

} // namespace

std::string FoldedName(const std::string& name) {
    std::string folded = name;
    for (std::size_t at = 0; at < folded.size(); ++at) {
        auto& lead = reinterpret_cast<unsigned char&>(folded[at]);
        if (lead >= 'A' && lead <= 'Z') {
            lead = static_cast<unsigned char>(lead - 'A' + 'a');
            continue;
        }
        if (at + 1 >= folded.size())
            break;
        auto& next = reinterpret_cast<unsigned char&>(folded[at + 1]);
        if (next < 0x80 || next > 0xBF)
            continue;
        if (lead == 0xC3 && next <= 0x9E && next != 0x97) { // À..Þ but ×
            next = static_cast<unsigned char>(next + 0x20);
        } else if (lead == 0xCE && next >= 0x91 && next <= 0x9F) { // Α..Ο
            next = static_cast<unsigned char>(next + 0x20);
        } else if (lead == 0xCE && next >= 0xA0 && next <= 0xA9 && next != 0xA2) { // Π..Ω
            lead = 0xCF;
            next = static_cast<unsigned char>(next - 0x20);
        } else if (lead == 0xD0 && next >= 0x90 && next <= 0x9F) { // А..П
            next = static_cast<unsigned char>(next + 0x20);
        } else if (lead == 0xD0 && next >= 0xA0 && next <= 0xAF) { // Р..Я
            lead = 0xD1;
            next = static_cast<unsigned char>(next - 0x20);
        } else if (lead == 0xD0 && next <= 0x8F) { // Ѐ..Џ, Ё among them
            lead = 0xD1;
            next = static_cast<unsigned char>(next + 0x10);
        }
        ++at;
    }
    return folded;
}

FolderFiles::FolderFiles(const std::string& folder, std::function<void()> pump)
    : fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), pump_(std::move(pump)) {
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0)
        self_ = FileKey{info.st_dev, info.st_ino, {}};
}

FolderFiles::~FolderFiles() {
    if (fd_ >= 0)
        ::close(fd_);
}

void FolderFiles::List() const {
    if (listed_)
        return;
    listed_ = true;
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(fd >= 0 ? ::fdopendir(fd) : nullptr,
                                                      &::closedir);
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    std::unordered_set<std::string> names;
    while (const dirent* entry = ::readdir(listing.get())) {
        names.insert(entry->d_name);
        if (pump_ && names.size() % 512 == 0)
            pump_();
    }
    names_ = std::move(names);
}

bool FolderFiles::Listed(const std::string& name) const {
    List();
    return !names_ || names_->contains(name);
}

bool FolderFiles::FoldsCase() const {
    if (foldsCase_)
        return *foldsCase_;
    foldsCase_ = false;
    List();
    if (!names_ || fd_ < 0)
        return false;
    for (const std::string& name : *names_) {
        const std::string swapped = WithAsciiCaseSwapped(name);
        if (swapped == name || names_->contains(swapped))
            continue;
        struct stat info {};
        if (::fstatat(fd_, swapped.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            foldsCase_ = true;
            break;
        }
        if (errno == ENOENT)
            break; // the file system told the two spellings apart
    }
    return *foldsCase_;
}

bool FolderFiles::KnownMissing(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    List();
    return names_ && !names_->contains(name) && !FoldsCase();
}

std::optional<FileKey> FolderFiles::ListedSpelling(const std::string& name) const {
    List();
    if (!names_)
        return std::nullopt;
    if (byFolded_.empty())
        for (const std::string& listed : *names_)
            byFolded_.emplace(FoldedName(listed), listed);
    const auto [first, last] = byFolded_.equal_range(FoldedName(name));
    for (auto it = first; it != last; ++it) {
        struct stat info {};
        if (::fstatat(fd_, it->second.c_str(), &info, 0) == 0)
            return FileKey{info.st_dev, info.st_ino, {}};
    }
    return std::nullopt;
}

std::optional<FileKey> FolderFiles::KeyOf(const std::string& path, FileFacts* facts) const {
    if (facts)
        *facts = {};
    if (path.empty() || fd_ < 0)
        return std::nullopt;
    const bool bare = path.find('/') == std::string::npos;
    if (bare && self_ && KnownMissing(path))
        return FileKey{self_->device, self_->inode, path};
    // The name itself first; only a symbolic link needs a second look.
    struct stat named {};
    struct stat info {};
    int found = ::fstatat(fd_, path.c_str(), &named, AT_SYMLINK_NOFOLLOW);
    if (found == 0 && S_ISLNK(named.st_mode))
        found = ::fstatat(fd_, path.c_str(), &info, 0);
    else
        info = named;
    if (found == 0) {
        if (facts)
            *facts = FactsOf(named, info);
        FileKey key{info.st_dev, info.st_ino, {}};
        // Found under a spelling the listing lacks: the same file as a listed one.
        if (bare && !Listed(path)) {
            const auto listed = ListedSpelling(path);
            if (listed && *listed != key)
                key = *listed;
        }
        return key;
    }
    if (errno != ENOENT)
        return std::nullopt;
    if (facts && S_ISLNK(named.st_mode)) {
        // A link to nothing: missing as a file, but the name is taken.
        FileFacts link;
        link.symbolicLink = true;
        link.mode = named.st_mode;
        link.owner = named.st_uid;
        link.group = named.st_gid;
        *facts = link;
    }
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        if (!self_)
            return std::nullopt;
        return FileKey{self_->device, self_->inode, FoldsCase() ? FoldedName(path) : path};
    }
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name.empty() || ::fstatat(fd_, folder.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FileKey{info.st_dev, info.st_ino, name};
}

std::string FolderFiles::FirstBytes(const std::string& path, std::size_t size) const {
    // Never waits: what was a file a moment ago may be a pipe now.
    const int fd = ::openat(fd_, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string bytes = ReadAt(fd, 0, size);
    ::close(fd);
    return bytes;
}
