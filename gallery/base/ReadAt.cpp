/*
 * Reads bytes at an offset with pread, retrying interrupted calls and stopping short at end of
 * file or an error. LookIntoEach opens each named file without blocking, hands only regular files
 * to the callback, and closes each descriptor afterwards.
 */
#include "gallery/base/ReadAt.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ReadAt(int fd, off_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read =
            ::pread(fd, bytes.data() + got, size - got, offset + static_cast<off_t>(got));
        // A signal only interrupts pread, so the read is retried; 0 or any other failure ends the
        // loop.
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    // Trims the unfilled tail.
    bytes.resize(got);
    return bytes;
}

void LookIntoEach(const std::string& folder, const std::vector<std::string>& names,
                  const std::function<void()>& pump,
                  const std::function<void(const std::string& name, int fd)>& look) {
    for (const std::string& name : names) {
        if (pump)
            pump();
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            look(name, fd);
        ::close(fd);
    }
}
