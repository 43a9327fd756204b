// A file written beside its target without a name (or under a hidden temporary name where the
// file system cannot do that) and put in place only when complete and on the disk: a failed or
// killed write, or a power cut, never leaves a truncated target behind.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

class ReplacingFile {
public:
    // How the unfinished file is kept: Anonymous tries a file without a name first and falls
    // back to Named when the file system refuses; Named is always a hidden temporary.
    enum class Temporary { Anonymous, Named };

    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Discards an unfinished file and puts the finished ones in place; failures are ignored.
    ~ReplacingFile();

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

    // Prepares to write target; returns the errno value of the failure, or 0. Fails for an
    // empty name, a folder, a name the file system cannot hold, a target that may not be
    // written, or a folder refusing new files, before any byte is written. What only putting
    // the file in place can show (a sticky folder refusing to replace another user's file, a
    // full disk) comes later, from Settle. A file replacing an existing target takes a hidden
    // name when complete and is renamed over it: a link cannot replace it. A name seen free
    // is only ever linked: a file that took it meanwhile is left alone, and Settle reports it.
    int Open(const std::string& target, Temporary kind, const Seen& seen);
    int Open(const std::string& target, Temporary kind = Temporary::Anonymous) {
        return Open(target, kind, Seen{});
    }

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
    // alive and unchanged until Commit or Discard. What is buffered and referred to goes out
    // in one writev.
    void Refer(std::string_view bytes);
    // Writes what is buffered and bytes at once, without copying bytes.
    void WriteThrough(std::string_view bytes) {
        Refer(bytes);
        Flush();
    }

    // Stores what is buffered and puts the file in place of its target, its bytes on the disk
    // before its name: after a power cut the target is its old or its new self.
    void Commit() {
        CommitLater();
        Settle();
    }
    // Stores what is buffered and closes; the file takes its target's name at the next Settle,
    // or when MaxWaiting files wait, or at once when it has a hidden name (a file system
    // without nameless files): failures then come from here as from Settle. Files waiting together share one sync of their file
    // system, which a sync per file would cost many times over.
    void CommitLater();
    // Waits until the files committed later are on the disk, puts each in place in the order
    // committed, and syncs the folders that got names. Throws EInOutError when the bytes cannot
    // be stored, and EInOutError naming the target ("Ошибка создания файла! " + target) when a
    // file cannot take its name: that file and those after it are discarded.
    void Settle();
    // Closes and removes the unfinished file; its target stays as it was.
    void Discard() noexcept;

    // Called every few dozen files while finished files take their names; what it throws
    // passes on, and the files not yet in place are discarded (their targets stay as they were).
    void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // Removes the hidden temporaries that runs killed earlier left in folder: only names of
    // this class's own pattern, only regular files of this user, only when the process named
    // in them is gone. Returns how many were removed; failures are ignored. pump, when given, is
    // called once per folder entry; what it throws passes on.
    static int SweepLeftovers(const std::string& folder, const std::function<void()>& pump = {});

    static constexpr std::size_t BufferSize = 64 * 1024;
    static constexpr std::size_t MaxWaiting = 256;

private:
    static constexpr std::size_t MostReferred = 16; // between two writes

    // A complete file waiting for its name; its descriptor stays open until then, so that a
    // nameless one needs no name meanwhile.
    struct Finished {
        int fd;
        bool anonymous;
        bool nameTaken; // the target's name was taken when the file was opened
        bool linkOnly;  // the target's name was seen free: never replace what took it since
        dev_t device;   // of the file seen under the target's name: the one replaced
        ino_t inode;
        std::string target;
        std::string folder; // that holds target
        std::string temporary;
    };

    // Starts writing the opened fd for target, in folder.
    void Begin(int fd, const std::string& target, const std::string& folder,
               std::string temporary);
    void Flush();
    void PutWaitingInPlace();
    static int PutInPlace(Finished& file);
    static int RenameOverSeen(const Finished& file);
    void DropWaiting() noexcept;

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
    void KeepGroupAndPermissions(int fd, const std::string& folder, gid_t group, mode_t mode);
    // True when the regular file own describes is known writable to the user without asking:
    // the owner's bits are the owner's permissions, whatever else an access list holds.
    bool OwnWritable(const struct stat& own);
    // The permissions a file replacing own keeps: 0777 at most, and no write bits for the
    // group or others when own is not the user's.
    mode_t KeptPermissions(const struct stat& own);
    uid_t User(); // the effective user, asked once
    mode_t CreationMode() const;

    // Gives the file of a copy the permissions it keeps, within limit_; see LimitPermissionsTo.
    void WidenWithinLimit();

    int fd_ = -1;
    std::optional<struct stat> limit_;
    mode_t keptPermissions_ = 0; // of the file replaced, for a limited copy; 0: a new file's
    bool anonymous_ = false;
    bool nameTaken_ = false;
    bool linkOnly_ = false;
    dev_t seenDevice_ = 0;
    ino_t seenInode_ = 0;
    std::optional<Made> made_;
    std::optional<uid_t> user_; // asked once
    std::function<void()> pump_;
    std::string target_;
    std::string folder_;
    std::string temporary_; // the hidden name, once the file has one
    std::string buffer_;
    std::vector<Referred> referred_;
    std::vector<Finished> waiting_;
    std::vector<std::string> unsyncedFolders_; // given names since the last Settle
};
