/*
 * Reads the picture once and builds an icon holding it at its own size plus a copy enlarged by
 * repeating pixels, marked for twice the density.
 */
#include "platform/PixelPicture.h"

#include <QImage>
#include <QPixmap>

QIcon PixelPicture(const QString& resource) {
    const QImage picture(resource);
    if (picture.isNull())
        return {};
    QIcon icon(QPixmap::fromImage(picture));
    QImage doubled =
        picture.scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    doubled.setDevicePixelRatio(2);
    icon.addPixmap(QPixmap::fromImage(doubled));
    return icon;
}
