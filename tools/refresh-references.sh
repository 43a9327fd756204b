#!/usr/bin/env bash
# Writes the visual test's reference pictures (tests/windows/reference/*.png) anew from the
# windows as they are drawn now, at 1x and 2x. Run it only after a deliberate change of look,
# and look at every picture before committing it. Usage: tools/refresh-references.sh [BUILD]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(readlink -f "${1:-$top/build}")
cmake --build "$build" --target tst_visual >/dev/null
cd "$build"
TESSELLON_REFRESH_REFERENCES=1 ctest -R '^windows\.tst_visual\.' --output-on-failure
git -C "$top" status --short tests/windows/reference
