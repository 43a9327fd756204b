// Builds the platform layer's failure messages, their causes in the engine's words.
#include "platform/PlatformError.h"

#include "gallery/base/SystemCause.h"
#include "platform/FolderPath.h"

PlatformError::PlatformError(const QString& message) : std::runtime_error(message.toStdString()) {}

PlatformError PlatformError::CannotOpenFolder(const QByteArray& path, int err) {
    return PlatformError(QStringLiteral("Не удаётся открыть папку \"%1\". %2")
                             .arg(ReadablePath(path), QString::fromStdString(CauseSentence(err))));
}
