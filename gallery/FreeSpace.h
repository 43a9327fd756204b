// Whether a run fits in the free space of its folder's file system, counted before it starts.
#pragma once

#include "gallery/RunTarget.h"

#include <cstdint>
#include <string>
#include <vector>

// The most bytes the targets, written in order, hold at once on a file system that allocates
// in units of block bytes, with what the folder grows by, on top of copies bytes already taken.
std::uintmax_t MostNeeded(const std::vector<RunTarget>& targets, std::uintmax_t copies,
                          std::uintmax_t block);

// The notice when the targets cannot fit in the free space of the file system that holds
// folder (a handle); empty when they fit or the space cannot be told.
std::string NoRoom(int folder, const std::vector<RunTarget>& targets, std::uintmax_t copies);
