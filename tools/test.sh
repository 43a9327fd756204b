#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless through ctest.
# Run as root (as CI does), the whole suite runs as root under en_US.UTF-8, and then the engine's,
# the controls' and the windows' tests run again as an ordinary user under ru_RU.UTF-8, the way
# people run the program: rows about permissions and other users' files mean something else
# there. Run as an ordinary user, the suite runs once, as that user.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)"
cd "$top/build"

export LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
if [ "$(id -u)" -ne 0 ]; then
    exec ctest --output-on-failure -j"$(nproc)"
fi

status=0
ctest --output-on-failure -j"$(nproc)" || status=$?

# The ordinary user has a home of its own and no group of anybody else's.
user=tessellon-tester
# Another run of this script may make the user at the same moment: whichever does, it is there.
if ! id -u "$user" >/dev/null 2>&1; then
    useradd --create-home --user-group --shell /bin/sh "$user" 2>/dev/null || id -u "$user" >/dev/null
fi
home=$(getent passwd "$user" | cut -d: -f6)
if ! runuser -u "$user" -- test -x "$top/build" -a -r "$top/build/CTestTestfile.cmake"; then
    echo "The user $user cannot reach $top/build: a folder above it is closed to others." >&2
    echo "Clone the project where every user may read it (not under /root) to run the user pass." >&2
    exit 1
fi
# ctest keeps its logs under Testing/; the user's pass writes its own there.
install -d -o "$user" "$top/build/Testing" "$top/build/Testing/Temporary"
echo "Running the engine's, the controls' and the windows' tests again as $user (ru_RU.UTF-8):"
runuser -u "$user" -- env -i PATH="$PATH" HOME="$home" USER="$user" LOGNAME="$user" \
    LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 CI="${CI:-}" TESSELLON_USER_PASS=1 \
    ctest --output-on-failure -j"$(nproc)" -R '^(gallery|platform|windows)\.' || status=$?
exit $status
