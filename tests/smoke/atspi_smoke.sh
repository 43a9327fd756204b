#!/usr/bin/env bash
# A screen reader's view of the main window: the program in a throw-away X server with its own
# session and accessibility buses, read through AT-SPI by atspi_tree.py.
# Usage: atspi_smoke.sh /path/to/tessellon
set -euo pipefail

program=$(readlink -f "${1:?usage: $0 /path/to/tessellon}")
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
source "$here/private_x_server.sh"
need_tools dbus-run-session
# The system's Python, where Debian puts the bindings, rather than one a version manager put first.
python=/usr/bin/python3
[[ -x "$python" ]] || python=python3
if ! "$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
    echo "SKIP: AT-SPI for Python (gir1.2-atspi-2.0, python3-gi) is not installed" >&2
    [[ "${CI:-}" == true ]] && exit 1
    exit 77
fi
[[ -e /usr/libexec/at-spi-bus-launcher ]] || need_tools at-spi-bus-launcher
run_in_private_x_server "$program"
# A session bus of its own, from which the accessibility bus is started on demand.
if [[ -z "${TESSELLON_SMOKE_IN_DBUS:-}" ]]; then
    export TESSELLON_SMOKE_IN_DBUS=1
    exec dbus-run-session -- bash "$0" "$@"
fi
set_up_folders

touch "$pictures/a.jpg" "$pictures/b.jpg"
cd "$pictures"
# Qt speaks AT-SPI when a screen reader is running; there is none here to say so.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$scratch/program.log" 2>&1 &
pid=$!
wait_for_window 30 '^Tessellon   version 1\.0\.1$' >/dev/null
sleep 1
timeout 60 "$python" "$here/atspi_tree.py" || fail "the accessible tree is not as a screen reader needs it"

# The question after a run, heard without the line breaks its text begins with.
main=$(wait_for_window 10 '^Tessellon   version 1\.0\.1$')
xdotool windowfocus --sync "$main"
sleep 0.3
xdotool key --clearmodifiers ctrl+Return
question=$(wait_for_window 60 '^Файлы успешно обработаны!$')
sleep 1
timeout 60 "$python" "$here/atspi_tree.py" question || fail "the question is not heard as it reads"
xdotool windowfocus --sync "$question"
xdotool key --clearmodifiers Escape
wait_for_no_window 10 '^Файлы успешно обработаны!$'

kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
echo "PASS: the main window read through AT-SPI: a named frame, every control named, the spin button with its value; the question heard without line breaks"
