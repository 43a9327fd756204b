// A file beside its target, not yet under the target's name: unfinished while its writer holds
// it, finished once handed to the committer that names it. Whoever holds it last and lets it go
// closes it and removes its hidden name, so that nothing of it is left under a name.
#pragma once

#include "gallery/files/HeldFolder.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

struct PendingFile {
    int fd = -1; // stays open until the file has its name, so a nameless one needs none
    bool anonymous = false;
    bool nameTaken = false; // the target's name was taken when the file was opened
    bool linkOnly = false;  // the target's name was seen free: never replace what took it since
    dev_t device = 0;       // of the file seen under the target's name: the one replaced
    ino_t inode = 0;
    std::shared_ptr<const HeldFolder> folder; // that holds the target
    std::string name;                         // the target's name in folder
    std::string target;                       // as the caller named it
    std::string temporary;                    // the hidden name in folder, once it has one

    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    PendingFile(PendingFile&& other) noexcept { *this = std::move(other); }
    PendingFile& operator=(PendingFile&& other) noexcept {
        if (this != &other) {
            Drop();
            fd = std::exchange(other.fd, -1);
            anonymous = other.anonymous;
            nameTaken = other.nameTaken;
            linkOnly = other.linkOnly;
            device = other.device;
            inode = other.inode;
            folder = std::move(other.folder);
            name = std::move(other.name);
            target = std::move(other.target);
            temporary = std::exchange(other.temporary, {});
        }
        return *this;
    }
    ~PendingFile() { Drop(); }

    // Closes the file and removes its hidden name; its target stays as it was.
    void Drop() noexcept {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
        if (!temporary.empty() && folder)
            folder->Remove(std::exchange(temporary, {}));
    }
};
