// Reading a stretch of an open file by its offset, as every look into a file here does.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Up to size bytes of fd from offset on, fewer where the file ends or cannot be read (a pipe,
// a failing disk): a look never fails louder than that. The descriptor's own offset is not
// moved, so one descriptor serves several looks.
std::string ReadAt(int fd, off_t offset, std::size_t size);
