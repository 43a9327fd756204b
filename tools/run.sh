#!/usr/bin/env bash
# Installs what is missing, builds Tessellon and starts it in the current folder.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/install-deps.sh" --run
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --target tessellon -j"$(nproc)"
exec "$top/build/windows/tessellon" "$@"
