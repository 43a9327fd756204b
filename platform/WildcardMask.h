// Wildcard masks as the old file dialogs understood them: "*" any run, "?" one character,
// letter case ignored, the whole name must match; "a;b" lists several masks.
#pragma once

#include <QStringView>

// A mask ending in ".*" also matches names without any dot, so "*.*" matches every name,
// as it always did on the old platform.
bool MatchesWildcard(QStringView name, QStringView mask);
