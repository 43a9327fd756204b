# Sourced by the smoke tests: a throw-away X server, a picture folder and a scratch folder
# cleaned on every way out, a stand-in for the desktop's opener, window waits, the focus and
# the keys.
# Call run_in_private_x_server "$@" first, then set_up_folders.

# Without its tools a smoke test reports itself skipped (77), except in CI, where they are
# installed and their absence is a failure.
need_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed" >&2
            [[ "${CI:-}" == true ]] && exit 1
            exit 77
        fi
    done
}

# Runs the calling script again, with the same arguments, in a private X server: never on the
# caller's display. TESSELLON_XVFB_SCREEN sets its screen (default 1024x768x24).
run_in_private_x_server() {
    need_tools xvfb-run xauth xdotool timeout
    if [[ -z "${TESSELLON_SMOKE_IN_XVFB:-}" ]]; then
        export TESSELLON_SMOKE_IN_XVFB=1
        exec xvfb-run -a -s "-screen 0 ${TESSELLON_XVFB_SCREEN:-1024x768x24}" bash "$0" "$@"
    fi
    unset QT_QPA_PLATFORMTHEME SESSION_MANAGER
    export QT_QPA_PLATFORM=xcb
}

pictures=""
scratch=""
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

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Makes the two folders, removed on exit, and puts the opener's stand-in on PATH: opening a
# page would start a browser, so the stand-in records the request in $scratch/opened instead.
set_up_folders() {
    pictures=$(mktemp -d)
    scratch=$(mktemp -d)
    trap finish EXIT
    mkdir -p "$scratch/bin"
    cat >"$scratch/bin/xdg-open" <<STANDIN
#!/bin/sh
echo "\$@" >>"$scratch/opened"
STANDIN
    chmod +x "$scratch/bin/xdg-open"
    export PATH="$scratch/bin:$PATH"
}

# For the tests that run under a language and may keep a screenshot of their question: reads
# the program, the screen grabber, LANG and where to keep the screenshot (optional) into
# program, grab, language and shot_out.
read_program_grab_language() {
    local usage="usage: $0 /path/to/tessellon /path/to/grab_screen LANG [question.png]"
    program=$(readlink -f "${1:?$usage}")
    grab=$(readlink -f "${2:?$usage}")
    language=${3:?$usage}
    shot_out=${4:-}
    [[ -z "$shot_out" ]] || shot_out=$(readlink -f "$shot_out")
}

# The program runs under LANG=$1 alone, with nothing of the caller's that would override it.
use_language() {
    unset LC_ALL LC_COLLATE LC_MESSAGES LANGUAGE
    export LANG=$1
}

# There is no window manager: this gives window $1 the focus, as one would, and lets it take it.
focus() {
    xdotool windowfocus --sync "$1"
    sleep 0.3
}

# Presses the keys in turn, as a person would, and gives the program a moment to take them.
keys() {
    xdotool key --clearmodifiers --delay 100 "$@"
    sleep 0.3
}

# Waits up to $1 seconds for a visible window whose title matches $2; prints its id.
wait_for_window() {
    local id
    id=$(timeout "$1" xdotool search --sync --onlyvisible --name "$2" 2>/dev/null | head -n 1) ||
        true
    [[ -n "$id" ]] || fail "no window \"$2\" within $1 s"
    echo "$id"
}

# Starts the program with the given arguments, its output kept in $scratch/program.log, and
# waits up to 30 seconds for its main window; sets pid and main, and gives the window the focus.
start_program() {
    "$program" "$@" >"$scratch/program.log" 2>&1 &
    pid=$!
    main=$(wait_for_window 30 '^Tessellon   version 1\.0\.1$')
    focus "$main"
}

# Waits up to $1 seconds until no visible window's title matches $2.
wait_for_no_window() {
    local deadline=$((SECONDS + $1))
    while xdotool search --onlyvisible --name "$2" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || fail "window \"$2\" still there after $1 s"
        sleep 0.2
    done
}

# Waits up to 10 seconds for the program to end after $1, and for it to end well.
expect_program_end() {
    local deadline=$((SECONDS + 10)) status=0
    while kill -0 "$pid" 2>/dev/null; do
        ((SECONDS < deadline)) || fail "the program did not end after $1"
        sleep 0.2
    done
    wait "$pid" || status=$?
    pid=""
    ((status == 0)) || fail "the program ended with status $status"
}
