// Builds the platform layer's failure messages; the system's reason comes from strerror, so it
// follows the user's language settings like every other system message.
#include "platform/PlatformError.h"

#include <cstring>

PlatformError::PlatformError(const QString& message) : std::runtime_error(message.toStdString()) {}

PlatformError PlatformError::CannotOpenFolder(const QString& path, int err) {
    return PlatformError(QStringLiteral("Cannot open folder \"%1\". %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(err))));
}
