// An iterative matcher that backtracks only to the last "*" seen: no recursion and no regular
// expression built per name, which matters for folders of many thousand files.
#include "platform/WildcardMask.h"

#include <QChar>
#include <QStringTokenizer>

namespace {

bool SameLetter(QChar a, QChar b) {
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

bool MatchesOne(QStringView name, QStringView mask) {
    qsizetype n = 0;
    qsizetype m = 0;
    qsizetype starMask = -1; // position after the last "*" seen
    qsizetype starName = 0;  // where that "*" currently stops in the name
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == u'*') {
            starMask = ++m;
            starName = n;
        } else if (m < mask.size() && (mask[m] == u'?' || SameLetter(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            m = starMask;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

} // namespace

bool MatchesWildcard(QStringView name, QStringView mask) {
    for (const QStringView one : mask.tokenize(u';')) {
        if (MatchesOne(name, one))
            return true;
        if (one.endsWith(u".*") && MatchesOne(name, one.chopped(2)))
            return true;
    }
    return false;
}
