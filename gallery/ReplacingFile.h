// A file written beside its target under a hidden temporary name and renamed over the target
// only when complete, so a failed write never leaves a truncated file behind.
#pragma once

#include <string>
#include <string_view>

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile(); // discards an unfinished file

    // Prepares to write target; returns the errno value of the failure, or 0. Fails for an
    // empty name, a folder, a target that may not be written, or a folder refusing new files.
    int Open(const std::string& target);
    bool IsOpen() const { return fd_ >= 0; }

    // Buffered; throws EInOutError when the bytes cannot be stored.
    void Write(std::string_view bytes) { Buffer(bytes.size()).append(bytes); }
    // Appends to the buffer directly; flushes first when it would overflow. Inline: the
    // number strip calls it for every entry of every page.
    std::string& Buffer(std::size_t room) {
        if (buffer_.size() + room > BufferSize)
            Flush();
        return buffer_;
    }

    // Stores what is buffered, closes, and puts the file in place of its target.
    void Commit();
    // Closes and removes the temporary; the target stays as it was.
    void Discard() noexcept;

    static constexpr std::size_t BufferSize = 64 * 1024;

private:
    void Flush();

    int fd_ = -1;
    std::string target_;
    std::string temporary_;
    std::string buffer_;
};
