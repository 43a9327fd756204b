// Cameras write the local time of their clock; only newer ones and phones say which zone that
// was. A camera without an offset beside a phone that records one was almost always in the
// phone's zone, so that is the zone it is read in.
#include "gallery/photos/DateTakenOrder.h"

#include "gallery/photos/PhotoMetadata.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened keeps the default moment. The modification time is kept for any
// file fstat can read, but metadata is read only from a regular file. O_NONBLOCK lets a named pipe
// open without waiting for a writer.
TakenMoment ReadMoment(int folder, const std::string& picture) {
    TakenMoment moment;
    const int fd = ::openat(folder, picture.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return moment;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        moment.modifiedMicroseconds = ModifiedMicroseconds(info);
        if (S_ISREG(info.st_mode))
            moment.taken = ReadPhotoMetadata(fd, false, true).taken;
    }
    ::close(fd);
    return moment;
}

// The UTC offset, in minutes, of the machine's zone at a local time given as if it were UTC.
int MachineOffsetMinutes(std::int64_t localSeconds) {
    const auto local = static_cast<std::time_t>(localSeconds);
    std::tm fields{};
    if (::gmtime_r(&local, &fields) == nullptr)
        return 0;
    fields.tm_isdst = -1;
    const std::time_t utc = std::mktime(&fields);
    if (utc == static_cast<std::time_t>(-1))
        return 0;
    return static_cast<int>((localSeconds - std::int64_t{utc}) / 60);
}

} // namespace

// Sub-microsecond nanoseconds are dropped, not rounded.
std::int64_t ModifiedMicroseconds(const struct stat& info) {
    return std::int64_t{info.st_mtim.tv_sec} * 1000000 + info.st_mtim.tv_nsec / 1000;
}

std::vector<std::size_t> DateTakenOrder(const std::string& folder,
                                        const std::vector<std::string>& pictures,
                                        const std::function<void()>& pump) {
    // If the folder cannot be opened, every moment stays default-constructed and the order rests
    // on those defaults. Otherwise pump is called before each picture is read.
    std::vector<TakenMoment> moments(pictures.size());
    if (const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        handle >= 0) {
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (pump)
                pump();
            moments[i] = ReadMoment(handle, pictures[i]);
        }
        ::close(handle);
    }
    return DateTakenOrder(moments);
}

std::vector<std::size_t> DateTakenOrder(const std::vector<TakenMoment>& moments) {
    // The map walks offsets in ascending order and only a strictly larger count replaces the
    // choice, so a tie goes to the smallest offset: {+60: 2, +120: 2} gives +60.
    std::map<int, std::size_t> offsets; // how many photos record each
    for (const TakenMoment& moment : moments)
        if (moment.taken && moment.taken->offsetMinutes)
            ++offsets[*moment.taken->offsetMinutes];
    std::optional<int> common;
    std::size_t most = 0;
    for (const auto& [offset, count] : offsets)
        if (count > most)
            common = offset, most = count;

    // A photo without a date taken is placed by its modification time, which is already UTC.
    std::vector<std::int64_t> utc(moments.size());
    for (std::size_t i = 0; i < moments.size(); ++i) {
        const TakenMoment& moment = moments[i];
        if (!moment.taken) {
            utc[i] = moment.modifiedMicroseconds;
            continue;
        }
        const std::int64_t local = moment.taken->localMicroseconds;
        // A recorded offset comes first, then the folder's most common one, then the machine's
        // zone at that local time.
        const int offset = moment.taken->offsetMinutes ? *moment.taken->offsetMinutes
                           : common                    ? *common
                                                       : MachineOffsetMinutes(local / 1000000);
        // 14:00 local at +120 gives 12:00 UTC.
        utc[i] = local - std::int64_t{offset} * 60 * 1000000;
    }
    std::vector<std::size_t> order(moments.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // With a stable sort, photos at the same moment keep their given order.
    std::stable_sort(order.begin(), order.end(),
                     [&utc](std::size_t a, std::size_t b) { return utc[a] < utc[b]; });
    return order;
}

// Maps the order's indices back to the picture names.
std::vector<std::string> InDateTakenOrder(const std::string& folder,
                                          const std::vector<std::string>& pictures,
                                          const std::function<void()>& pump) {
    std::vector<std::string> ordered;
    ordered.reserve(pictures.size());
    for (const std::size_t at : DateTakenOrder(folder, pictures, pump))
        ordered.push_back(pictures[at]);
    return ordered;
}
