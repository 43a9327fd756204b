// Each file is written whole beside the one it replaces, whose space comes back only when the
// new one takes its name: the style-sheet copy at once, pages a batch at a time, once the batch
// is on the disk. So the most the run needs at once is counted, each file in whole clusters,
// with what the folder grows by, against the blocks an ordinary user may take.
#include "gallery/files/FreeSpace.h"

#include "gallery/files/ReplacingFile.h"

#include <algorithm>
#include <sys/statvfs.h>
#include <utility>

namespace {

// "12,3": megabytes (of 2^20 bytes) with one decimal, rounded up or down.
std::string Megabytes(std::uintmax_t bytes, bool roundUp) {
    constexpr std::uintmax_t Tenth = 1024 * 1024 / 10;
    const std::uintmax_t tenths = bytes / Tenth + (roundUp && bytes % Tenth != 0 ? 1 : 0);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

// What one new name takes in a folder, at most, on the file systems photos live on: exFAT and
// FAT keep 15 or 13 characters of a long name per 32-byte entry beside two entries of their
// own, NTFS some 80 bytes and the name in UTF-16; ext4 and XFS take less.
std::uintmax_t EntryBytes(std::size_t nameLength) {
    return (96 + 2 * nameLength + 31) / 32 * 32;
}

// Clusters are f_bsize where that is larger than f_frsize: a volume may report its blocks in
// fragments smaller than the cluster it really allocates.
std::uintmax_t Cluster(const struct statvfs& disk) {
    return std::max<std::uintmax_t>({disk.f_frsize, disk.f_bsize, 1});
}

} // namespace

std::uintmax_t ClusterBytes(const std::string& path) {
    struct statvfs disk {};
    return ::statvfs(path.c_str(), &disk) == 0 ? Cluster(disk) : 1;
}

std::uintmax_t InClusters(std::uintmax_t bytes, std::uintmax_t cluster) {
    return (bytes + cluster - 1) / cluster * cluster;
}

std::uintmax_t FolderGrowth(const std::vector<std::size_t>& nameLengths, std::size_t temporaries,
                            std::uintmax_t cluster) {
    constexpr std::size_t TemporaryNameLength = 40; // ".tessellon-<pid>-<counter>.tmp"
    std::uintmax_t bytes = temporaries * EntryBytes(TemporaryNameLength);
    for (const std::size_t length : nameLengths)
        bytes += EntryBytes(length);
    return InClusters(bytes, cluster) + cluster;
}

std::uintmax_t MostNeeded(const std::vector<RunTarget>& targets, std::uintmax_t copies,
                          std::uintmax_t block) {
    // What the files written so far took, less what they freed.
    std::intmax_t held = static_cast<std::intmax_t>(copies);
    std::intmax_t most = held;
    std::intmax_t freedWithBatch = 0; // what the waiting pages free once they take their names
    std::size_t waiting = 0;
    for (const RunTarget& target : targets) {
        const auto size = static_cast<std::intmax_t>(InClusters(target.size, block));
        most = std::max(most, held + size);
        held += size;
        // A file with another name keeps its blocks when this one is replaced.
        const std::intmax_t freed = target.facts.regular && target.facts.lastName
                                        ? static_cast<std::intmax_t>(target.facts.allocated)
                                        : 0;
        if (target.isCopy) {
            held -= freed;
            continue;
        }
        freedWithBatch += freed;
        if (++waiting == ReplacingFile::MaxWaiting) {
            held -= std::exchange(freedWithBatch, 0);
            waiting = 0;
        }
    }
    // What the folder grows by: an entry for each name the run adds, and for the hidden
    // temporaries of a batch while they wait.
    std::vector<std::size_t> added;
    for (const RunTarget& target : targets)
        if (!target.facts.regular)
            added.push_back(target.name.size());
    return static_cast<std::uintmax_t>(most) +
           FolderGrowth(added, ReplacingFile::MaxWaiting, block);
}

// A file system that reports no blocks at all, as FAT through fusefat does, tells nothing.
// An ordinary user may take f_bavail.
std::string NoRoom(int folder, const std::vector<RunTarget>& targets, std::uintmax_t copies) {
    struct statvfs disk {};
    if (::fstatvfs(folder, &disk) != 0 || disk.f_frsize == 0 || disk.f_blocks == 0)
        return {};
    const std::uintmax_t block = Cluster(disk);
    const std::uintmax_t free = static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize;
    const std::uintmax_t needed = MostNeeded(targets, copies, block);
    if (needed <= free)
        return {};
    return "Недостаточно места на диске: нужно " + Megabytes(needed, true) + " МБ, свободно " +
           Megabytes(free, false) + " МБ";
}
