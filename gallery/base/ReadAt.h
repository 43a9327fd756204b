// Reading a stretch of an open file by its offset, as every look into a file here does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Up to size bytes of fd from offset on, fewer where the file ends or cannot be read (a pipe,
// a failing disk): a look never fails louder than that. The descriptor's own offset is not
// moved, so one descriptor serves several looks.
std::string ReadAt(int fd, off_t offset, std::size_t size);

// Opens each of names in folder for reading, never waiting on a pipe or a device, and hands
// look the regular files among them; pump is called before each. A name that cannot be opened
// is passed over: the looks that use this only ever tell less for it.
void LookIntoEach(const std::string& folder, const std::vector<std::string>& names,
                  const std::function<void()>& pump,
                  const std::function<void(const std::string& name, int fd)>& look);
