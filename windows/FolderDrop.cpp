// QUrl::toLocalFile would decode the path into a QString and lose bytes that are not UTF-8;
// the fully encoded path keeps them as %XX.
#include "windows/FolderDrop.h"

#include "platform/FolderPath.h"

#include <QMimeData>
#include <QUrl>
#include <sys/stat.h>

namespace {

std::optional<QByteArray> FirstLocalPath(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (path.startsWith('/'))
            return path;
    }
    return std::nullopt;
}

} // namespace

bool HoldsLocalPath(const QMimeData* data) {
    return FirstLocalPath(data).has_value();
}

std::optional<QByteArray> DroppedFolder(const QMimeData* data) {
    std::optional<QByteArray> path = FirstLocalPath(data);
    if (!path)
        return std::nullopt;
    const QByteArray cleaned = AbsoluteFolderPath(*path);
    struct stat info {};
    if (::stat(cleaned.constData(), &info) == 0 && !S_ISDIR(info.st_mode))
        return ParentFolderPath(cleaned);
    return cleaned;
}
