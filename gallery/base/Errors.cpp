// Messages of the run's failures, in the wording the error report shows.
#include "gallery/base/Errors.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <string.h>

namespace {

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

// The system's description without trailing blanks, control characters and dots. It is taken
// from the C library's untranslated table: strerror follows the user's locale, and the English
// message around it would read as two programs ("Cannot open file ... Нет такого файла").
std::string SystemDescription(int err) {
    static const locale_t untranslated = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    std::string text = untranslated ? ::strerror_l(err, untranslated) : std::strerror(err);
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

EInOutError EInOutError::FromErrno(int err) {
    int number = err;
    switch (err) {
    case ENOENT:
        number = 2;
        break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        number = 3;
        break;
    case EMFILE:
    case ENFILE:
        number = 4;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        number = 5;
        break;
    case ENOSPC:
    case EDQUOT:
        number = 101;
        break;
    default:
        return EInOutError(err, "I/O error " + std::to_string(err), err);
    }
    return EInOutError(number, InOutText(number), err);
}

EFileNotCreated::EFileNotCreated(int err, const std::string& name)
    : EInOutError(FromErrno(err).Number(), "Ошибка создания файла! " + name, err) {}

EFOpenError::EFOpenError(const std::string& absolutePath, int err)
    : EGalleryError("Cannot open file \"" + absolutePath + "\". " + SystemDescription(err)) {}

EFOpenError::EFOpenError(const std::string& absolutePath, const std::string& reason)
    : EGalleryError("Cannot open file \"" + absolutePath + "\". " + reason) {}

EFCreateError::EFCreateError(const std::string& absolutePath, int err)
    : EGalleryError("Cannot create file \"" + absolutePath + "\". " + SystemDescription(err)) {}
