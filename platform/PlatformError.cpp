// Builds the platform layer's failure messages. The cause is not taken from strerror: that
// follows the locale, and a Russian sentence with an English cause reads as two programs.
#include "platform/PlatformError.h"

#include "platform/FolderPath.h"

#include <cerrno>

PlatformError::PlatformError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

PlatformError PlatformError::CannotOpenFolder(const QByteArray& path, int err) {
    return PlatformError(QStringLiteral("Не удаётся открыть папку \"%1\". %2")
                             .arg(ReadablePath(path), CauseText(err)));
}

QString PlatformError::CauseText(int err) {
    switch (err) {
    case ENOENT:
        return QStringLiteral("Нет такого файла или папки");
    case ENOTDIR:
        return QStringLiteral("Это не папка");
    case EACCES:
        return QStringLiteral("Нет прав доступа");
    case EPERM:
        return QStringLiteral("Действие не разрешено");
    case ELOOP:
        return QStringLiteral("Слишком много символических ссылок подряд");
    case ENAMETOOLONG:
        return QStringLiteral("Слишком длинное имя");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Открыто слишком много файлов");
    case ENOMEM:
        return QStringLiteral("Не хватает памяти");
    case EIO:
        return QStringLiteral("Ошибка ввода-вывода");
    case ENODEV:
    case ENXIO:
        return QStringLiteral("Устройство недоступно");
    case ENOMEDIUM:
        return QStringLiteral("В устройстве нет носителя");
    case ESTALE:
    case ENOTCONN:
        return QStringLiteral("Связь с сетевой или съёмной папкой потеряна");
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return QStringLiteral("Сервер не отвечает");
    default:
        return QStringLiteral("Системная ошибка %1").arg(err);
    }
}
