// The words for each errno value a file, a folder or the volume under them can give.
#include "gallery/base/SystemCause.h"

#include <cerrno>

std::string CauseWords(int err) {
    switch (err) {
    case ENOENT:
        return "нет такого файла или папки";
    case ENOTDIR:
        return "это не папка";
    case EACCES:
    case EPERM:
        return "нет прав доступа";
    case EROFS:
        return "диск доступен только для чтения";
    case EBUSY:
        return "файл занят";
    case ELOOP:
        return "слишком много символических ссылок подряд";
    case ENAMETOOLONG:
        return "слишком длинное имя";
    case EMFILE:
    case ENFILE:
        return "открыто слишком много файлов";
    case ENOMEM:
        return "не хватает памяти";
    case EIO:
        return "ошибка ввода-вывода";
    case ENODEV:
    case ENXIO:
        return "устройство недоступно";
    case ENOMEDIUM:
        return "в устройстве нет носителя";
    case ESTALE:
    case ENOTCONN:
        return "связь с сетевой или съёмной папкой потеряна";
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return "сервер не отвечает";
    default:
        return "системная ошибка " + std::to_string(err);
    }
}

std::string CauseSentence(int err) {
    std::string text = CauseWords(err);
    // Every phrase begins with a Cyrillic small letter: а-п are D0 B0-BF, р-я D1 80-8F, and
    // their capitals А-Я are D0 90-AF.
    const auto lead = static_cast<unsigned char>(text[0]);
    const auto next = static_cast<unsigned char>(text[1]);
    if (lead == 0xD0 && next >= 0xB0 && next <= 0xBF) {
        text[1] = static_cast<char>(next - 0x20);
    } else if (lead == 0xD1 && next >= 0x80 && next <= 0x8F) {
        text[0] = static_cast<char>(0xD0);
        text[1] = static_cast<char>(next + 0x20);
    }
    return text;
}
