// The order of names in the file and folder lists: alphabetical under the user's language
// settings, letter case ignored, digits compared as characters (img10 before img2).
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// The positions in that order of names shown as texts but held as bytes, one of bytes per text.
// Names the language settings hold equal (a.jpg, A.jpg) are ordered by their characters' codes,
// and names that show alike (two bytes that are not UTF-8, both shown as U+FFFD; one name in
// UTF-8 and one in Windows-1251) by their bytes, so the order never depends on the one the file
// system reported.
QList<qsizetype> LocaleOrder(const QStringList& texts, const QList<QByteArray>& bytes);
