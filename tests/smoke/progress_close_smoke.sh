#!/usr/bin/env bash
# Closing the progress window during a run, as its close box or Alt+F4 does (a WM_DELETE_WINDOW
# request, sent by close_window since a bare X server has no window manager): the run stops,
# the finished pages stay whole, nothing is left behind, no success question comes, and the main
# window stays until Ctrl+Q.
# Usage: progress_close_smoke.sh /path/to/tessellon /path/to/close_window
set -euo pipefail

usage="usage: $0 /path/to/tessellon /path/to/close_window"
program=$(readlink -f "${1:?$usage}")
closer=${2:-}
source "$(dirname "${BASH_SOURCE[0]}")/private_x_server.sh"
if [[ ! -x "$closer" ]]; then
    echo "SKIP: close_window was not built (libxcb1-dev is not installed)" >&2
    [[ "${CI:-}" == true ]] && exit 1
    exit 77
fi
closer=$(readlink -f "$closer")
run_in_private_x_server "$program" "$closer"
export LC_ALL=C.UTF-8
set_up_folders

# Enough pictures for the run to take a while: the pages grow with the strip.
count=3000
(cd "$pictures" && seq -f 'p%04g.jpg' 0 $((count - 1)) | xargs touch)
cd "$pictures"
start_program
# Not keys: the run this starts is raced, and keys would pause after it.
xdotool key --clearmodifiers ctrl+Return
# The closer holds the program from the moment it sees the progress window until the request
# is on its way, so on a fast or a loaded machine alike the request comes in the middle of the
# run; the program reads it at the run's next turn.
"$closer" 'Идёт генерация HTML кода!' 30 "$pid" >/dev/null || fail "no progress window to close"
wait_for_no_window 10 '^Идёт генерация HTML кода!$'
sleep 2
xdotool search --onlyvisible --name '^Файлы успешно обработаны!$' >/dev/null 2>&1 &&
    fail "the success question came after the progress window was closed"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
xdotool search --onlyvisible --name '^Tessellon   version 1\.0\.1$' >/dev/null ||
    fail "the main window went with the progress window"

pages=$(ls | grep -c '\.html$' || true)
echo "stopped after $pages of $count pages"
((pages < count)) || fail "the run went on to the end"
leftovers=$(ls -A | grep '^\.' || true)
[[ -z "$leftovers" ]] || fail "left behind: $leftovers"
for page in *.html; do
    [[ -e "$page" ]] || continue
    tail -c 9 "$page" | cmp -s - <(printf '</HTML>\r\n') || fail "$page is not whole"
done

focus "$main"
keys ctrl+q
expect_program_end "Ctrl+Q"
echo "PASS: closing the progress window stopped the run; $pages whole pages, nothing else, main window kept"
