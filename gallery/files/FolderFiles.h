// The files of one folder as the system resolves their names: two spellings of one file have
// the same key, whether the file exists yet or not, also where the file system folds case.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    // Empty for a file that exists (device and inode are its own); for a file not yet there,
    // its name in the folder whose device and inode these are, case-folded where the folder
    // folds case.
    std::string missingName;

    auto operator<=>(const FileKey&) const = default;
};

// What a lookup found besides the key; all zero for a file that is not there, but for a
// symbolic link that leads nowhere: then what the name itself is.
struct FileFacts {
    bool regular = false;
    std::uintmax_t size = 0;      // bytes of content
    std::uintmax_t allocated = 0; // bytes it holds on the disk
    bool lastName = false;        // one name only: replacing it frees its space
    // The name itself, where the fields above tell what a symbolic link under it leads to.
    bool symbolicLink = false;
    mode_t mode = 0; // type and permissions
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0; // of the name itself, which a link under it may lead elsewhere from
    ino_t inode = 0;
};

class FolderFiles {
public:
    // Holds folder open; nothing is found when it cannot be opened. pump, when given, is called
    // every few hundred names while the folder is listed; what it throws passes on.
    explicit FolderFiles(const std::string& folder, std::function<void()> pump = {});
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;
    ~FolderFiles();

    bool IsOpen() const { return fd_ >= 0; }
    // The folder's handle (O_PATH), open as long as this is: whatever is put at the folder's
    // path later, the handle stays the folder that was looked at.
    int Handle() const { return fd_; }

    // The key of path, relative to the folder unless absolute; nothing when neither the file
    // nor the folder that would hold it can be found. facts, when given, tells what path is.
    // A bare name missing from the folder's listing is not looked up one by one where the file
    // system finds names only as listed.
    std::optional<FileKey> KeyOf(const std::string& path, FileFacts* facts = nullptr) const;

    // Up to size first bytes of path; empty when it cannot be read. Never waits on a pipe.
    std::string FirstBytes(const std::string& path, std::size_t size) const;

    // Whether the file system finds a name of this folder under another case of its letters
    // (exFAT, FAT, SMB shares, ext4 casefold). Asked once, with a listed name spelled in the
    // other case.
    bool FoldsCase() const;

private:
    void List() const;
    // True when name cannot be found: a bare name missing from a readable listing of a folder
    // that does not fold case.
    bool KnownMissing(const std::string& name) const;
    // True when the listing holds name byte for byte, or cannot be read.
    bool Listed(const std::string& name) const;
    // The key of the listed file that the file system found under name, another spelling;
    // nothing when no listed name folds like it.
    std::optional<FileKey> ListedSpelling(const std::string& name) const;

    int fd_ = -1;
    std::function<void()> pump_;
    std::optional<FileKey> self_; // the folder's own key, the parent of every bare name
    mutable bool listed_ = false;
    mutable std::optional<std::unordered_set<std::string>> names_; // nothing: unreadable
    mutable std::unordered_multimap<std::string, std::string> byFolded_;
    mutable std::optional<bool> foldsCase_;
};

// name with its letters in lower case, for comparing names as a case-folding file system
// does: ASCII, Latin-1, Greek and Cyrillic letters; other bytes stay as they are.
std::string FoldedName(const std::string& name);
