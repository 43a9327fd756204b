// A small drawing of whole pixels (a button's or a list entry's picture) as an icon.
#pragma once

#include <QIcon>
#include <QString>

// The picture at its own size and, for a screen of twice the density, with each pixel made a
// block of four, so the drawing stays sharp instead of being smoothed. Null when the picture
// cannot be read.
QIcon PixelPicture(const QString& resource);
