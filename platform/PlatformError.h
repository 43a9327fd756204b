// The one failure kind of the platform layer: a readable message, e.g. a folder that cannot be
// listed. It derives from std::runtime_error so the application's general error report shows it.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString& message);

    // "Не удаётся открыть папку "<path shown readably>". <CauseSentence(err)>".
    static PlatformError CannotOpenFolder(const QByteArray& path, int err);

    QString Message() const { return QString::fromUtf8(what()); }
};
