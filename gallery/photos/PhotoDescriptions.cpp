// Text files are opened without following a name into a pipe or a device: a FIFO named like a
// photo's text file must not hold the run.
#include "gallery/photos/PhotoDescriptions.h"

#include "gallery/base/Descriptor.h"
#include "gallery/base/ReadAt.h"
#include "gallery/base/TextDecoding.h"
#include "gallery/photos/DateTakenOrder.h"
#include "gallery/photos/PhotoMetadata.h"

#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// A regular file of folder opened for reading, or -1.
int OpenRegular(int folder, const std::string& name) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// UTF-8 with or without its mark; UTF-16 by its mark, as Windows' Notepad saves "Unicode";
// Windows-1251 otherwise.
std::string SidecarText(std::string bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.erase(0, 3);
    else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return FromUtf16(bytes, true);
    return IsUtf8(bytes) ? bytes : FromCp1251(bytes);
}

// textFiles, when given, holds every name of the folder that ends in ".txt": a name not among
// them is not looked up, which spares a gallery two failed lookups per photo.
std::string SidecarDescription(int folder, const std::string& picture,
                               const std::unordered_set<std::string>* textFiles) {
    std::vector<std::string> names{picture + ".txt"};
    if (const std::size_t dot = picture.rfind('.'); dot != std::string::npos && dot > 0)
        names.push_back(picture.substr(0, dot) + ".txt");
    for (const std::string& name : names) {
        if (name == picture || (textFiles && !textFiles->contains(name)))
            continue;
        const Descriptor file(OpenRegular(folder, name));
        if (file.get() < 0)
            continue;
        std::string text = TrimmedText(SidecarText(ReadAt(file.get(), 0, MostSidecarRead)));
        if (!text.empty())
            return text;
    }
    return {};
}

// The names of folder that end in ".txt"; none when it cannot be listed.
std::optional<std::unordered_set<std::string>> TextFiles(int folder) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return std::nullopt;
    DIR* entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return std::nullopt;
    }
    std::unordered_set<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name.ends_with(".txt"))
            names.emplace(name);
    }
    ::closedir(entries);
    return names;
}

std::string Description(int folder, const std::string& picture,
                        const std::unordered_set<std::string>* textFiles) {
    if (std::string text = SidecarDescription(folder, picture, textFiles); !text.empty())
        return text;
    const Descriptor photo(OpenRegular(folder, picture));
    if (photo.get() < 0)
        return {};
    return ReadPhotoMetadata(photo.get(), true, false).description;
}

// The description (when wanted) and the moment of one picture, its file opened and its metadata
// read once for both. A picture that is no regular file has its modification time only, as
// DateTakenOrder gives it.
void DescribeAndDate(int folder, const std::string& picture,
                     const std::unordered_set<std::string>* textFiles, std::string* description,
                     TakenMoment& moment) {
    if (description)
        *description = SidecarDescription(folder, picture, textFiles);
    const Descriptor photo(
        ::openat(folder, picture.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (photo.get() < 0 || ::fstat(photo.get(), &info) != 0)
        return;
    moment.modifiedMicroseconds = ModifiedMicroseconds(info);
    if (!S_ISREG(info.st_mode))
        return;
    const bool needsDescription = description && description->empty();
    PhotoMetadata metadata = ReadPhotoMetadata(photo.get(), needsDescription, true);
    moment.taken = metadata.taken;
    if (needsDescription)
        *description = std::move(metadata.description);
}

} // namespace

std::string PhotoDescription(int folder, const std::string& picture) {
    return Description(folder, picture, nullptr);
}

std::vector<std::string> PhotoDescriptions(const std::string& folder,
                                           const std::vector<std::string>& pictures,
                                           const std::function<void()>& pump) {
    std::vector<std::string> descriptions(pictures.size());
    const Descriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.get() < 0)
        return descriptions;
    const auto textFiles = TextFiles(handle.get());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (pump)
            pump();
        descriptions[i] = Description(handle.get(), pictures[i], textFiles ? &*textFiles : nullptr);
    }
    return descriptions;
}

DescribedByDate InDateTakenOrderDescribed(const std::string& folder,
                                          const std::vector<std::string>& pictures,
                                          bool withDescriptions,
                                          const std::function<void()>& pump) {
    std::vector<std::string> descriptions(withDescriptions ? pictures.size() : 0);
    std::vector<TakenMoment> moments(pictures.size());
    if (const Descriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        handle.get() >= 0) {
        std::optional<std::unordered_set<std::string>> textFiles;
        if (withDescriptions)
            textFiles = TextFiles(handle.get());
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (pump)
                pump();
            DescribeAndDate(handle.get(), pictures[i], textFiles ? &*textFiles : nullptr,
                            withDescriptions ? &descriptions[i] : nullptr, moments[i]);
        }
    }
    DescribedByDate ordered;
    ordered.pictures.reserve(pictures.size());
    ordered.descriptions.reserve(descriptions.size());
    for (const std::size_t at : DateTakenOrder(moments)) {
        ordered.pictures.push_back(pictures[at]);
        if (withDescriptions)
            ordered.descriptions.push_back(std::move(descriptions[at]));
    }
    return ordered;
}
