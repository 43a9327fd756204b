// The writing of a file beside its target: made without a name (or under a hidden temporary
// name where the file system cannot do that) with the modes it will keep, written through a
// buffer, and handed over once complete to be named (see BatchCommitter). Until then the target
// is untouched; a file dropped unfinished leaves nothing behind.
#pragma once

#include "gallery/files/HeldFolder.h"
#include "gallery/files/PendingFile.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

class UnfinishedFile {
public:
    // How the unfinished file is kept: Anonymous tries a file without a name first and falls
    // back to Named when the file system refuses; Named is always a hidden temporary.
    enum class Temporary { Anonymous, Named };

    // What a look at the target found a moment before Open, so that Open need not look again.
    struct Seen {
        enum class What { Unknown, Nothing, RegularFile };
        What what = What::Unknown;
        // Of a regular file: its type and permissions, owner and group, and which file it is:
        // only that file is replaced.
        mode_t mode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        dev_t device = 0;
        ino_t inode = 0;
    };

    UnfinishedFile() = default;
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    // Prepares to write target, dropping a file still unfinished. Throws EFileNotCreated naming the
    // target (the errno value as its Cause) for an empty name, a folder, a name the file system
    // cannot hold, a target that may not be written, or a folder refusing new files, before any
    // byte is written. What only putting the file in place can show (a sticky folder refusing to
    // replace another user's file, a full disk) comes later, from the committer. A file replacing
    // an existing target takes a hidden name when complete and is renamed over it: a link cannot
    // replace it. A name seen free is only ever linked: a file that took it meanwhile is left
    // alone, and the committer reports it.
    void Open(const std::string& target, Temporary kind, const Seen& seen);
    // The same for the file name in a folder already held: nothing is looked up by path, so
    // a link put where the folder was is never followed. target is the name failures give.
    void OpenIn(std::shared_ptr<HeldFolder> folder, const std::string& name,
                const std::string& target, Temporary kind, const Seen& seen);

    // For a copy of source, called before Open: the unfinished file is open to its owner only,
    // and once complete it is given no more for the group and others than source gives them
    // (its group's bits only where the two share a group). A copy never lets anyone read what
    // its source does not.
    void LimitPermissionsTo(const struct stat& source) { limit_ = source; }

    // Buffered; throws EInOutError when the bytes cannot be stored.
    void Write(std::string_view bytes) { Buffer(bytes.size()).append(bytes); }
    // Appends to the buffer directly; flushes first when it would overflow.
    std::string& Buffer(std::size_t room) {
        if (buffer_.size() + room > BufferSize)
            Flush();
        return buffer_;
    }
    // Writes bytes from where they lie, without copying them into the buffer: they must stay
    // alive and unchanged until Finish or Discard. What is buffered and referred to goes out in
    // one writev.
    void Refer(std::string_view bytes);
    // Writes what is buffered and bytes at once, without copying bytes.
    void WriteThrough(std::string_view bytes) {
        Refer(bytes);
        Flush();
    }

    // Stores what is buffered, gives a copy its permissions, and hands the complete file over
    // for naming. Throws EInOutError; the file then stays unfinished, for Discard.
    PendingFile Finish();
    // Closes and removes the unfinished file; its target stays as it was.
    void Discard() noexcept;

    static constexpr std::size_t BufferSize = 64 * 1024;

private:
    static constexpr std::size_t MostReferred = 16; // between two writes

    // Open's work; returns the errno value of its failure, or 0.
    int Make(const std::string& target, Temporary kind, const Seen& seen);
    int MakeIn(const std::string& name, const std::string& target, Temporary kind,
               const Seen& seen);
    // The folder that holds target, held open; the last one serves again for the same path.
    int HoldFolderOf(const std::string& target);
    void Flush();

    // Bytes written from elsewhere, standing before buffer_[at].
    struct Referred {
        std::size_t at;
        std::string_view bytes;
    };

    // How a new file of folder comes out: replacing a file of the same group and permissions
    // needs no change to them.
    struct Made {
        std::string folder;
        gid_t group;
        mode_t permissions;
    };
    void KeepGroupAndPermissions(gid_t group, mode_t permissions);
    // True when the regular file own describes is known writable to the user without asking:
    // the owner's bits are the owner's permissions, whatever else an access list holds.
    bool OwnWritable(const struct stat& own);
    // The permissions a file replacing own keeps: 0777 at most, and no write bits for the
    // group or others when own is not the user's.
    mode_t KeptPermissions(const struct stat& own);
    uid_t User(); // the effective user, asked once
    mode_t CreationMode() const { return limit_ ? 0600 : 0666; }

    // Gives the file of a copy the permissions it keeps, within limit_; see LimitPermissionsTo.
    void WidenWithinLimit();

    PendingFile file_; // fd -1 when none is open
    std::shared_ptr<HeldFolder> folder_;
    std::optional<struct stat> limit_;
    mode_t keptPermissions_ = 0; // of the file replaced, for a limited copy; 0: a new file's
    std::optional<Made> made_;
    std::optional<uid_t> user_; // asked once
    std::string buffer_;
    std::vector<Referred> referred_;
};
