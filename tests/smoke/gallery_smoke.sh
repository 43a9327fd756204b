#!/usr/bin/env bash
# Starts the built program in a throw-away X server inside a folder of three pictures, presses
# "Создать галерею" with the pointer, answers the closing question with No, checks the pages.
# Usage: gallery_smoke.sh /path/to/tessellon
set -euo pipefail

program=$(readlink -f "${1:?usage: $0 /path/to/tessellon}")
for tool in xvfb-run xauth xdotool timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done

# Run the rest in a private X server, never on the caller's display.
if [[ -z "${TESSELLON_SMOKE_IN_XVFB:-}" ]]; then
    export TESSELLON_SMOKE_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$program"
fi

export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME SESSION_MANAGER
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

# Opening a page would start a browser: a stand-in records the request instead.
mkdir -p "$scratch/bin"
cat >"$scratch/bin/xdg-open" <<STANDIN
#!/bin/sh
echo "\$@" >>"$scratch/opened"
STANDIN
chmod +x "$scratch/bin/xdg-open"
export PATH="$scratch/bin:$PATH"

touch "$pictures/a.jpg" "$pictures/b.jpg" "$pictures/c.jpg"
cd "$pictures"
"$program" >"$scratch/program.log" 2>&1 &
pid=$!

main=$(wait_for_window 30 '^Tessellon   version 1\.0\.1$')
echo "main window $main"
eval "$(xdotool getwindowgeometry --shell "$main")"
echo "main window at $X,$Y, $WIDTH x $HEIGHT"
[[ "$WIDTH" == 534 && "$HEIGHT" == 385 ]] || fail "main window is $WIDTH x $HEIGHT, not 534 x 385"

# "Создать галерею" lies at 168,132 and is 145 x 28: press it in its middle.
xdotool mousemove --sync $((X + 168 + 72)) $((Y + 132 + 14)) click 1

question=$(wait_for_window 60 '^Файлы успешно обработаны!$')
echo "question box $question"
for page in foto.html 01.html 02.html; do
    [[ -s "$page" ]] || fail "$page was not written"
done

# Esc on a Yes/No box answers No.
xdotool windowfocus --sync "$question"
xdotool key --clearmodifiers Escape
wait_for_no_window 10 '^Файлы успешно обработаны!$'
sleep 1
[[ ! -e "$scratch/opened" ]] || fail "the first page was opened after No: $(cat "$scratch/opened")"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the question"

expected="01.html 02.html a.jpg b.jpg c.jpg foto.html"
actual=$(ls | sort | tr '\n' ' ' | sed 's/ $//')
[[ "$actual" == "$expected" ]] || fail "the folder holds \"$actual\", not \"$expected\""

# "Выход" lies at 189,351 and is 307 x 28.
xdotool mousemove --sync $((X + 189 + 153)) $((Y + 351 + 14)) click 1
deadline=$((SECONDS + 10))
while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the program did not end after \"Выход\""
    sleep 0.2
done
status=0
wait "$pid" || status=$?
pid=""
((status == 0)) || fail "the program ended with status $status"
echo "PASS: three pages written, the question answered No, the program closed by \"Выход\""
