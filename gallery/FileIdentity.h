// Which file a name stands for, as the system resolves it: two spellings of one file compare
// equal, whether the file exists yet or not.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <sys/types.h>

struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    // Empty for a file that exists (device and inode are its own); for a file not yet there,
    // its name in the folder whose device and inode these are.
    std::string missingName;

    auto operator<=>(const FileKey&) const = default;
};

// The key of path, taken relative to folderFd when it is not absolute; nothing when neither
// the file nor the folder that would hold it can be found.
std::optional<FileKey> KeyOf(int folderFd, const std::string& path);

// True when path (relative to folderFd) is a regular file that begins like a picture.
bool BeginsLikePicture(int folderFd, const std::string& path);
