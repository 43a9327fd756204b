// The hidden names a file takes for a moment on its way to its target's name, and the sweep of
// those that killed runs left behind.
#pragma once

#include <functional>
#include <string>

// ".tessellon-<pid>-<counter>.tmp", new each time: the pid lets a later run tell a leftover from
// the temporary of a run that is still writing.
std::string HiddenTemporaryName();

// Removes the hidden temporaries that runs killed earlier left in folder: only names of this
// pattern, only regular files of this user, only when the process named in them is gone.
// Returns how many were removed; failures are ignored. pump, when given, is called once per
// folder entry; what it throws passes on.
int SweepLeftovers(const std::string& folder, const std::function<void()>& pump = {});
// The same in the folder open as folderFd (any handle, O_PATH too).
int SweepLeftovers(int folderFd, const std::function<void()>& pump = {});
