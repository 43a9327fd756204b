// Messages of the run's failures, in the wording the error report shows.
#include "gallery/Errors.h"

#include <cerrno>
#include <cstring>

namespace {

// Only these five numbers have their own texts; any other, such as 7, reads "I/O error 7".
std::string InOutText(int number) {
    switch (number) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 101:
        return "Disk full";
    default:
        return "I/O error " + std::to_string(number);
    }
}

// The system's description without trailing blanks, control characters and dots.
std::string SystemDescription(int err) {
    std::string text = std::strerror(err);
    // Trimming goes from the end and stops at the first character above a blank that is not a dot,
    // so "Permission denied." loses only its dot; an empty description stays empty.
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        if (last > ' ' && last != '.')
            break;
        text.pop_back();
    }
    return text;
}

} // namespace

EInOutError::EInOutError(int number) : EGalleryError(InOutText(number)), number_(number) {}

// Several errno values share one number, such as EACCES, EPERM and EROFS all giving 5; an errno
// not listed keeps its own value as the number.
EInOutError EInOutError::FromErrno(int err) {
    switch (err) {
    case ENOENT:
        return EInOutError(2);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return EInOutError(3);
    case EMFILE:
    case ENFILE:
        return EInOutError(4);
    case EACCES:
    case EPERM:
    case EROFS:
        return EInOutError(5);
    case ENOSPC:
    case EDQUOT:
        return EInOutError(101);
    default:
        return EInOutError(err, "I/O error " + std::to_string(err));
    }
}

// The number comes from the errno mapping, but the text is replaced by the creation message
// followed by the name.
EInOutError EInOutError::FileNotCreated(int err, const std::string& name) {
    return EInOutError(FromErrno(err).Number(), "Ошибка создания файла! " + name);
}

EFOpenError::EFOpenError(const std::string& absolutePath, int err)
    : EGalleryError("Cannot open file \"" + absolutePath + "\". " + SystemDescription(err)) {}

// The reason is appended as given, without the trimming SystemDescription applies.
EFOpenError::EFOpenError(const std::string& absolutePath, const std::string& reason)
    : EGalleryError("Cannot open file \"" + absolutePath + "\". " + reason) {}

EFCreateError::EFCreateError(const std::string& absolutePath, int err)
    : EGalleryError("Cannot create file \"" + absolutePath + "\". " + SystemDescription(err)) {}
