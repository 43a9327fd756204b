// The order of names in the file and folder lists: alphabetical under the user's language
// settings, letter case ignored, digits compared as characters (img10 before img2).
#pragma once

#include <QStringList>

// The positions of names in that order. Names the language settings hold equal (a.jpg, A.jpg)
// are ordered by their characters' codes, so the order never depends on the given one.
QList<qsizetype> LocaleOrder(const QStringList& names);
