#!/usr/bin/env bash
# The README's promise, checked as a new user meets it: a Debian 12 machine brought up to date
# first (apt-get update and upgrade: a header that changed in today's packages must not break
# the build), then a fresh clone of this checkout's HEAD, in which the README's install section
# runs line by line exactly as written; with --tests, the README's test command after it.
# It upgrades the system's packages and installs the program: run it as root on a throw-away
# machine or container, never on a machine in use. --dry-run prints what it would run.
# Usage: tools/fresh-clone-check.sh [--tests] [--dry-run]
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
with_tests=false dry_run=false
for argument in "$@"; do
    case $argument in
    --tests) with_tests=true ;;
    --dry-run) dry_run=true ;;
    *) echo "usage: $0 [--tests] [--dry-run]" >&2; exit 2 ;;
    esac
done

# The install section's first sh block, as the README shows it.
commands=$(awk '
    /^## Installing it as a desktop program/ { section = 1; next }
    section && /^## / { exit }
    section && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { exit }
    inside { print }
' "$top/README.md")
[[ -n "$commands" ]] || { echo "FAIL: the README has no install commands" >&2; exit 1; }
grep -q -- '-DBUILD_TESTING=OFF' <<<"$commands" ||
    { echo "FAIL: the README's install section builds the tests too" >&2; exit 1; }

if $dry_run; then
    echo "apt-get update && apt-get upgrade -y"
    echo "git clone $top <fresh clone>"
    echo "in the clone:"
    sed 's/^/    /' <<<"$commands"
    $with_tests && echo "    bash tools/test.sh"
    exit 0
fi

[[ "$(id -u)" -eq 0 ]] || { echo "Run it as root, on a throw-away machine." >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get upgrade -y -qq
command -v git >/dev/null || apt-get install -y -qq --no-install-recommends git ca-certificates

work=$(mktemp -d /var/tmp/tessellon-fresh.XXXXXX)
git clone -q "$top" "$work/tessellon"
cd "$work/tessellon"
# The README's commands as a user types them: sudo where they say so (as root it only runs the
# command), and apt's "Do you want to continue?" answered as a user would.
mkdir -p "$work/bin"
if ! command -v sudo >/dev/null; then
    printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
    chmod +x "$work/bin/sudo"
fi
printf 'APT::Get::Assume-Yes "true";\n' >"$work/apt.conf"
export PATH="$work/bin:$PATH" APT_CONFIG="$work/apt.conf"
echo "--- the README's install section, in $work/tessellon"
bash -euxo pipefail -c "$commands" </dev/null

[[ ! -e build/tests ]] || { echo "FAIL: the install section built the tests" >&2; exit 1; }
command -v tessellon >/dev/null || { echo "FAIL: tessellon is not installed" >&2; exit 1; }
dpkg -s tessellon >/dev/null 2>&1 || { echo "FAIL: the package is not installed" >&2; exit 1; }
if $with_tests; then
    echo "--- the README's test command"
    bash tools/test.sh </dev/null
fi
echo "PASS: on an up-to-date machine, a fresh clone installs as the README says"
