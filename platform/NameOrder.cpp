// One sort key per name, then cheap key compares: the locale's collation keys, or under the C
// locale the case-folded names (Qt's C-locale keys ignore the case setting), compared by code
// units as a case-insensitive compare does. Equal names (a.jpg, A.jpg) fall back to plain order,
// names that show the same to their bytes.
#include "platform/NameOrder.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Sorts the positions by key, ties by the names' own characters, then by their bytes.
template <typename Key>
QList<qsizetype> OrderByKeys(const QStringList& names, const QList<QByteArray>& bytes,
                             const std::vector<Key>& keys, auto compareKeys) {
    QList<qsizetype> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (const int byKey = compareKeys(keys[a], keys[b]); byKey != 0)
            return byKey < 0;
        if (names[a] != names[b])
            return names[a] < names[b];
        return bytes[a] < bytes[b];
    });
    return order;
}

} // namespace

QList<qsizetype> LocaleOrder(const QStringList& names, const QList<QByteArray>& bytes) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    collator.setIgnorePunctuation(false);

    if (collator.locale().language() == QLocale::C) {
        // Folding keeps every name's length, so comparing the folded names unit by unit is
        // QString::compare(..., Qt::CaseInsensitive) without folding each character again at
        // every one of the sort's compares. The folded names stand side by side in one buffer.
        qsizetype length = 0;
        for (const QString& name : names)
            length += name.size();
        std::u16string folded;
        folded.reserve(std::size_t(length));
        std::vector<std::pair<std::size_t, std::size_t>> spans; // offset and length in folded
        spans.reserve(std::size_t(names.size()));
        for (const QString& name : names) {
            const QString one = name.toCaseFolded();
            spans.emplace_back(folded.size(), std::size_t(one.size()));
            folded.append(reinterpret_cast<const char16_t*>(one.utf16()), std::size_t(one.size()));
        }
        std::vector<std::u16string_view> keys;
        keys.reserve(spans.size());
        for (const auto& [offset, size] : spans)
            keys.emplace_back(folded.data() + offset, size);
        return OrderByKeys(names, bytes, keys, [](std::u16string_view a, std::u16string_view b) {
            return a.compare(b);
        });
    }

    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.push_back(collator.sortKey(name));
    return OrderByKeys(
        names, bytes, keys,
        [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b); });
}
