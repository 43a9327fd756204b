/*
 * Fills a buffer of the asked size by repeated pread calls, retrying interrupted reads and
 * returning only the bytes actually read.
 */
#include "gallery/ReadAt.h"

#include <cerrno>
#include <unistd.h>

std::string ReadAt(int fd, off_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read =
            ::pread(fd, bytes.data() + got, size - got, offset + static_cast<off_t>(got));
        if (read < 0 && errno == EINTR)
            continue;
        // Zero is the file's end and any other error ends the look; both keep what was read so
        // far.
        if (read <= 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}
