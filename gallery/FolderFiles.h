// The files of one folder as the system resolves their names: two spellings of one file have
// the same key, whether the file exists yet or not.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_set>

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    // Empty for a file that exists (device and inode are its own); for a file not yet there,
    // its name in the folder whose device and inode these are.
    std::string missingName;

    auto operator<=>(const FileKey&) const = default;
};

class FolderFiles {
public:
    // Holds folder open; nothing is found when it cannot be opened.
    explicit FolderFiles(const std::string& folder);
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;
    ~FolderFiles();

    bool IsOpen() const { return fd_ >= 0; }

    // The key of path, relative to the folder unless absolute; nothing when neither the file
    // nor the folder that would hold it can be found. regularFile, when given, tells whether
    // path is an existing regular file.
    std::optional<FileKey> KeyOf(const std::string& path, bool* regularFile = nullptr) const;

    // True when path begins like a picture; for files KeyOf found regular.
    bool BeginsLikePicture(const std::string& path) const;

private:
    // Whether a bare name may exist: false only when the folder's listing lacks it.
    bool MayExist(const std::string& name) const;

    int fd_ = -1;
    std::optional<FileKey> self_; // the folder's own key, the parent of every bare name
    mutable bool listed_ = false;
    mutable std::optional<std::unordered_set<std::string>> names_; // nothing: unreadable
};
