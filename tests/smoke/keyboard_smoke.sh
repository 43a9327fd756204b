#!/usr/bin/env bash
# A keyboard-only user on an English or a Russian desktop: in a throw-away X server with the
# given LANG, chooses a style sheet with Ctrl+O, builds the gallery with Ctrl+Return, answers the question
# with Enter, opens the home page from the about dialog (F1, Tab, Enter), reads the agreement
# (Ctrl+L, Esc) and leaves with Ctrl+Q. No pointer is used.
# Usage: keyboard_smoke.sh /path/to/tessellon /path/to/grab_screen LANG [question.png]
set -euo pipefail

usage="usage: $0 /path/to/tessellon /path/to/grab_screen LANG [question.png]"
program=$(readlink -f "${1:?$usage}")
grab=$(readlink -f "${2:?$usage}")
language=${3:?$usage}
shot_out=${4:-}
[[ -z "$shot_out" ]] || shot_out=$(readlink -f "$shot_out")
for tool in xvfb-run xauth xdotool timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done

# Run the rest in a private X server, never on the caller's display.
if [[ -z "${TESSELLON_SMOKE_IN_XVFB:-}" ]]; then
    export TESSELLON_SMOKE_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$program" "$grab" "$language" "$shot_out"
fi

unset LC_ALL LC_COLLATE LC_MESSAGES LANGUAGE QT_QPA_PLATFORMTHEME SESSION_MANAGER
export LANG=$language QT_QPA_PLATFORM=xcb
pictures=$(mktemp -d)
scratch=$(mktemp -d)
pid=""

finish() {
    local status=$?
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    if ((status != 0)); then
        echo "--- program output ---" >&2
        cat "$scratch/program.log" >&2 || true
        echo "--- picture folder ---" >&2
        ls -la "$pictures" >&2 || true
    fi
    rm -rf "$pictures" "$scratch"
    exit "$status"
}
trap finish EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits up to $1 seconds for a visible window whose title matches $2; prints its id.
wait_for_window() {
    local id
    id=$(timeout "$1" xdotool search --sync --onlyvisible --name "$2" 2>/dev/null | head -n 1) ||
        true
    [[ -n "$id" ]] || fail "no window \"$2\" within $1 s"
    echo "$id"
}

# Waits up to $1 seconds until no visible window's title matches $2.
wait_for_no_window() {
    local deadline=$((SECONDS + $1))
    while xdotool search --onlyvisible --name "$2" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || fail "window \"$2\" still there after $1 s"
        sleep 0.2
    done
}

# There is no window manager: this gives a new window the focus, as one would.
focus() {
    xdotool windowfocus --sync "$1"
    sleep 0.3
}

keys() {
    xdotool key --clearmodifiers --delay 100 "$@"
    sleep 0.3
}

# Opening a page would start a browser: a stand-in records the request instead.
mkdir -p "$scratch/bin"
cat >"$scratch/bin/xdg-open" <<STANDIN
#!/bin/sh
echo "\$@" >>"$scratch/opened"
STANDIN
chmod +x "$scratch/bin/xdg-open"
export PATH="$scratch/bin:$PATH"

touch "$pictures/a.jpg" "$pictures/b.jpg" "$pictures/c.jpg"
mkdir "$scratch/looks"
printf 'body { color: red }\n' >"$scratch/looks/look.css"
cd "$pictures"
"$program" >"$scratch/program.log" 2>&1 &
pid=$!

main=$(wait_for_window 30 '^Tessellon   version 1\.0\.1$')
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X main_y=$Y
focus "$main"

# The chooser, in Qt's Russian: its title reads "Открыть".
keys ctrl+o
chooser=$(wait_for_window 20 '^Открыть$')
focus "$chooser"
xdotool type --delay 20 "$scratch/looks/look.css"
sleep 0.5
keys Return
wait_for_no_window 10 '^Открыть$'

focus "$main"
keys ctrl+Return
question=$(wait_for_window 60 '^Файлы успешно обработаны!$')
for page in foto.html 01.html 02.html; do
    [[ -s "$page" ]] || fail "$page was not written"
done
cmp -s look.css "$scratch/looks/look.css" ||
    [[ "$(tr -d '\r' <look.css)" == "$(cat "$scratch/looks/look.css")" ]] ||
    fail "the chosen style sheet was not copied"
sleep 0.5
"$grab" "$scratch/question.png" "$main_x" "$main_y" 534 385 || fail "no screenshot"
[[ -z "$shot_out" ]] || cp "$scratch/question.png" "$shot_out"

# Enter presses "Да", the default: the first page goes to the desktop.
focus "$question"
keys Return
wait_for_no_window 10 '^Файлы успешно обработаны!$'
sleep 0.5
grep -q "foto.html" "$scratch/opened" 2>/dev/null || fail "Да did not open the first page"
: >"$scratch/opened"

# The about dialog: Tab to the home-page label, Enter opens it, Tab back to "Ok", Enter closes.
focus "$main"
keys F1
about=$(wait_for_window 20 '^Help$')
focus "$about"
keys Tab Return
sleep 0.5
grep -q "^https://" "$scratch/opened" 2>/dev/null || fail "Enter on the home-page label opened nothing"
xdotool search --onlyvisible --name '^Help$' >/dev/null || fail "the about dialog closed on the label"
keys Tab Return
wait_for_no_window 10 '^Help$'

# The agreement: read it, leave it with Esc; the program goes on.
focus "$main"
keys ctrl+l
agreement=$(wait_for_window 20 '^Tessellon$')
focus "$agreement"
keys Page_Down Escape
wait_for_no_window 10 '^Tessellon$'
kill -0 "$pid" 2>/dev/null || fail "the program ended after the agreement"

focus "$main"
keys ctrl+q
deadline=$((SECONDS + 10))
while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the program did not end after Ctrl+Q"
    sleep 0.2
done
status=0
wait "$pid" || status=$?
pid=""
((status == 0)) || fail "the program ended with status $status"
echo "PASS: style sheet chosen, gallery built, question answered, both dialogs read, left by Ctrl+Q; keyboard only"
