// The order of names in the file and folder lists: alphabetical under the user's language
// settings, letter case ignored, digits compared as characters (img10 before img2).
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The positions of names in that order. Names the language settings hold equal (a.jpg, A.jpg)
// are ordered by their characters' codes, so the order never depends on the given one.
QList<qsizetype> LocaleOrder(const QStringList& names);
// The same for names shown as texts but held as bytes, one of bytes per text: names that show
// alike (two bytes that are not UTF-8, both shown as U+FFFD; one name in UTF-8 and one in
// Windows-1251) go in the order of their bytes, never in the order the file system reported.
QList<qsizetype> LocaleOrder(const QStringList& texts, const QList<QByteArray>& bytes);
