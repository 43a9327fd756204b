// The order of names in the file and folder lists: alphabetical under the user's language
// settings, letter case ignored, digits compared as characters (img10 before img2).
#pragma once

#include <QStringList>

void SortByLocale(QStringList& names);
// The positions of names in that order; names that compare equal keep their given order.
QList<qsizetype> LocaleOrder(const QStringList& names);
