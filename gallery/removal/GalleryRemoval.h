// Taking a gallery back out of its picture folder: the pages this program wrote there and its
// web copies go, everything else stays.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A file the removal left where it was, and why, in the user's words.
struct KeptFile {
    std::string name; // relative to the folder: "05.html", "web/notes.txt"
    std::string reason;
    // A page or web copy of the program's that could not be removed, as against a file that
    // is not the program's to remove.
    bool ours = false;
    // A web copy of the program's that was changed after the program made it: the user's now.
    bool changedCopy = false;

    bool operator==(const KeptFile&) const = default;
};

// What a removal did: the names it removed, in the order it removed them, and the files it
// looked at and kept. Web copies are named "web/<name>", the emptied web folder "web".
struct RemovalOutcome {
    std::vector<std::string> removed;
    std::vector<KeptFile> kept;

    // True when every page and web copy the look found is gone.
    bool Complete() const {
        for (const KeptFile& file : kept)
            if (file.ours)
                return false;
        return true;
    }
};

class GalleryRemoval {
public:
    // Opens folder and looks at what it holds: which files are pages of this program by their
    // head, which files of its web folder carry the web-copy mark, and which style sheets the
    // pages link. Nothing is changed. Throws EGalleryError when the folder cannot be listed.
    // pump, when given, is called before each file is looked at and before each removal;
    // what it throws passes on.
    explicit GalleryRemoval(const std::string& folder, std::function<void()> pump = {});
    // What a run no longer needs: only the pages under these names and the web copies whose
    // name copy accepts are looked at, and the web folder itself stays.
    struct Only {
        std::vector<std::string> pages;
        std::function<bool(const std::string&)> copy;
    };
    GalleryRemoval(const std::string& folder, Only only, std::function<void()> pump = {});
    GalleryRemoval(const GalleryRemoval&) = delete;
    GalleryRemoval& operator=(const GalleryRemoval&) = delete;
    ~GalleryRemoval();

    std::size_t PageCount() const { return pages_.size(); }
    std::size_t CopyCount() const { return copies_.size(); }
    bool NothingToRemove() const { return pages_.empty() && copies_.empty(); }
    // The style sheets the pages link that lie in the folder, as listed; they are kept.
    const std::vector<std::string>& StyleSheets() const { return styleSheets_; }

    // What Remove would remove of the files the look found, named and ordered as its outcome
    // names them: the pages, then the copies as "web/<name>". The web folder is not among them.
    std::vector<std::string> ToRemove() const;

    // What the look found and keeps: files that are not the program's, or no longer.
    const std::vector<KeptFile>& KeptAtLook() const { return keptAtLook_; }

    // The question asked before removing; folderShown is the folder as the user sees it.
    std::string Question(const std::string& folderShown) const;
    // Told instead of the question when the folder holds nothing of the program's.
    static std::string NothingToRemoveNotice(const std::string& folderShown);

    // Why nothing can be removed: the folder lies on a read-only disk or may not be changed by
    // this user. Empty when it can be changed.
    std::string ReadOnlyReason() const;

    // Removes what the look found, each file only if it is still what the look saw, and syncs
    // the folders it removed from, on every way out. Once only. Throws EGalleryError, removing
    // nothing, when the folder cannot be written, and EInOutError when the removal may not be
    // on the disk: a folder's sync failed.
    RemovalOutcome Remove();

private:
    GalleryRemoval(const std::string& folder, std::optional<Only> only, std::function<void()> pump);

    // One file as the look saw it.
    struct Seen {
        std::string name; // as listed
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
        struct timespec changed {};
        std::string head; // the first bytes that decided
    };

    void LookAtFolder();
    void LookAtWebFolder(const std::vector<std::string>& listed);
    // True when the file under seen.name is still the one the look saw.
    bool Unchanged(int folder, const Seen& seen) const;
    void RemoveFiles(int folder, const std::vector<Seen>& files, const std::string& prefix,
                     RemovalOutcome& outcome);
    // The copies, and the web folder once they were all it held.
    void RemoveWebFolder(RemovalOutcome& outcome);
    // The errno value of the first failed sync of the folders, or 0.
    int SyncFolders() const;
    void Pump() const {
        if (pump_)
            pump_();
    }

    std::string folderPath_;
    std::function<void()> pump_;
    int folder_ = -1;
    int web_ = -1;             // the web folder, when it is a folder of its own
    std::string webName_;      // as listed: "web", or "WEB" on a card
    bool inodesStable_ = true; // false where a file's number may change while it does not
    std::vector<Seen> pages_;  // by name
    std::vector<Seen> copies_; // by name
    std::vector<KeptFile> keptAtLook_;
    std::vector<std::string> styleSheets_;
    std::optional<Only> only_; // a run's leftovers rather than the whole gallery
    bool removed_ = false;
    bool webRemoved_ = false;
};
