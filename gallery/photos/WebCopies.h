// The web copies of a run's pictures and their thumbnails for the overview, in the subfolder
// WebCopyFolder of the picture folder: checked before anything is written, then made on worker
// threads before the pages, each photo decoded once for both.
#pragma once

#include "gallery/base/GallerySettings.h"
#include "gallery/base/RunHost.h"
#include "gallery/base/WebFolder.h"
#include "gallery/files/HeldFolder.h"
#include "gallery/files/ReplacingFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class WebCopies {
public:
    // Copies are made when settings ask for them (MakeWebCopies), thumbnails when they ask for
    // the overview (MakeOverview). A thumbnail is marked and stamped as a copy is, and is
    // looked at, made, replaced and kept by the same rules; what is said below of copies holds
    // for both.
    explicit WebCopies(const TGallerySettings& settings);

    // Opens the copies' folder of the picture folder without following a link, and looks at
    // each copy's name in it; returns the notice that refuses the run (a link, the user's file
    // or folder is in the way), or empty. Notes which copies are up to date (their photo is the
    // one their stamp describes, whatever its time says) and which the user has changed since
    // the program made them: those are the user's, kept and shown as they are.
    std::string Check(TRunHost& host);
    // After Check: the most disk space the copies to be made can take at once, less what the
    // copies they replace give back; up-to-date copies take none.
    std::uintmax_t MostBytes() const { return mostBytes_; }

    // In the picture folder, the current one: makes the copies that are missing or out of
    // date, setting the progress from first to first + number of pictures, serving the
    // windows meanwhile. Every copy is written through the folder Check held (made now, and
    // opened without following a link, when there was none); a name Check saw free is only
    // taken while still free. A stop (what PumpMessages throws) ends the workers within a few
    // rows and passes on; every copy finished by then is whole and in place. A copy that
    // cannot be written ends the run with its failure. Returns the notice that refuses the run
    // when the copies' folder is a link or no folder, or is no longer the one written, before
    // or after the copies; else empty.
    std::string Make(TRunHost& host, int first);

    // The picture's name as its page shows it: its copy where it has one.
    std::string PageSource(std::size_t index) const;
    // The picture's name as the overview shows it: its thumbnail where it has one, else as
    // its page shows it.
    std::string OverviewSource(std::size_t index) const;
    // Pictures that could not be read as JPEG, in list order; their pages show the originals.
    std::vector<std::string> Unreadable() const;
    // Pictures whose pages show the originals, for whatever reason, in list order.
    std::vector<std::string> WithoutCopy() const;
    // Progressive pictures too large to copy within the memory a copy may take, in list order;
    // their pages show the originals.
    std::vector<std::string> TooLarge() const;
    // Copies and thumbnails the user changed after the program made them, in list order, as
    // "web/NAME": kept as they are, and shown.
    std::vector<std::string> UsersOwn() const;
    // After Check: the names in the copies' folder that Make would write, copies and thumbnails
    // missing or out of date, in the order of the pictures.
    std::vector<std::string> ToMake() const;

private:
    // Not made: Unwanted (the settings do not ask for it), Clash (a thumbnail whose name is
    // another photo's copy's).
    enum class State { ToMake, UpToDate, Made, Unreadable, TooLarge, UsersOwn, Unwanted, Clash };
    enum Kind : std::size_t { Copy = 0, Thumbnail = 1 };
    static constexpr std::size_t Kinds = 2;
    std::string NameOf(Kind kind, std::size_t index) const;
    bool Shown(Kind kind, std::size_t index) const;
    std::vector<std::string> Named(State state) const; // copies only
    // Looks at one name in the web folder; returns the notice that refuses the run, or empty.
    std::string Look(Kind kind, std::size_t index, int pictures, bool coarse, bool numbered,
                     std::uintmax_t& replaced);
    // True when the copies' folder's name still leads to the folder held, not through a link.
    bool FolderInPlace() const;
    const TGallerySettings& settings_;
    std::array<std::vector<State>, Kinds> states_;
    std::array<std::vector<ReplacingFile::Seen>, Kinds> seen_; // at each name, by Check
    std::shared_ptr<HeldFolder> web_; // the copies' folder, once seen or made
    dev_t webDevice_ = 0;
    ino_t webInode_ = 0;
    std::uintmax_t mostBytes_ = 0;
};
