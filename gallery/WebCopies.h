// The web copies of a run's pictures, in the subfolder WebCopyFolder of the picture folder:
// checked before anything is written, then made on worker threads before the pages.
#pragma once

#include "gallery/GallerySettings.h"
#include "gallery/RunHost.h"

#include <cstdint>
#include <string>
#include <vector>

class WebCopies {
public:
    explicit WebCopies(const TGallerySettings& settings) : settings_(settings) {}

    // Looks at the copies' folder and at each copy's name in the picture folder; returns the
    // notice that refuses the run (the user's file or folder is in the way), or empty. Notes
    // which copies are up to date: their original has not changed since.
    std::string Check(TRunHost& host);
    // After Check: the most disk space the copies to be made can take at once, less what the
    // copies they replace give back; up-to-date copies take none.
    std::uintmax_t MostBytes() const { return mostBytes_; }

    // In the picture folder, the current one: makes the copies that are missing or out of
    // date, setting the progress from first to first + number of pictures, serving the
    // windows meanwhile. A stop (what PumpMessages throws) ends the workers within a few rows
    // and passes on; every copy finished by then is whole and in place. A copy that cannot be
    // written ends the run with its failure.
    void Make(TRunHost& host, int first);

    // The picture's name as its page shows it: its copy where it has one.
    std::string PageSource(std::size_t index) const;
    // Pictures that could not be read as JPEG, in list order; their pages show the originals.
    std::vector<std::string> Unreadable() const;
    // Pictures whose pages show the originals, for whatever reason, in list order.
    std::vector<std::string> WithoutCopy() const;
    // Progressive pictures too large to copy within the memory a copy may take, in list order;
    // their pages show the originals.
    std::vector<std::string> TooLarge() const;

private:
    enum class State { ToMake, UpToDate, Made, Unreadable, TooLarge };
    std::vector<std::string> Named(State state) const;
    const TGallerySettings& settings_;
    std::vector<State> states_;
    std::uintmax_t mostBytes_ = 0;
};
