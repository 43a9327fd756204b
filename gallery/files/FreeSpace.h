// Whether a run fits in the free space of its folder's file system, counted before it starts.
#pragma once

#include "gallery/files/RunTarget.h"

#include <cstdint>
#include <string>
#include <vector>

// The most bytes the targets, written in order, hold at once on a file system that allocates
// in units of block bytes, with what the folder grows by, on top of copies bytes already taken.
std::uintmax_t MostNeeded(const std::vector<RunTarget>& targets, std::uintmax_t copies,
                          std::uintmax_t block);

// The unit the file system holding path allocates files in, its cluster; 1 when it cannot be
// told.
std::uintmax_t ClusterBytes(const std::string& path);

// bytes in whole units of cluster bytes.
std::uintmax_t InClusters(std::uintmax_t bytes, std::uintmax_t cluster);

// What a folder grows by, in whole clusters, when names of these lengths are added to it and
// temporaries hidden files wait in it at once, with one cluster more for its own index.
std::uintmax_t FolderGrowth(const std::vector<std::size_t>& nameLengths, std::size_t temporaries,
                            std::uintmax_t cluster);

// The notice when the targets cannot fit in the free space of the file system that holds
// folder (a handle); empty when they fit or the space cannot be told.
std::string NoRoom(int folder, const std::vector<RunTarget>& targets, std::uintmax_t copies);
