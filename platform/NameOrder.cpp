// One sort key per name, then cheap key compares; the C locale compares directly, as Qt's
// C-locale keys ignore the case setting. Equal names (a.jpg, A.jpg) fall back to plain order.
#include "platform/NameOrder.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <vector>

QList<qsizetype> LocaleOrder(const QStringList& names) {
    QList<qsizetype> order(names.size());
    std::iota(order.begin(), order.end(), 0);

    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    collator.setIgnorePunctuation(false);

    if (collator.locale().language() == QLocale::C) {
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const int byText = names[a].compare(names[b], Qt::CaseInsensitive);
            return byText != 0 ? byText < 0 : names[a] < names[b];
        });
        return order;
    }

    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.push_back(collator.sortKey(name));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byKey = keys[a].compare(keys[b]);
        return byKey != 0 ? byKey < 0 : names[a] < names[b];
    });
    return order;
}

void SortByLocale(QStringList& names) {
    QStringList sorted;
    sorted.reserve(names.size());
    for (const qsizetype at : LocaleOrder(names))
        sorted.append(names[at]);
    names = std::move(sorted);
}
