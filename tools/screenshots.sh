#!/usr/bin/env bash
# Makes the pictures of the program that README and the metainfo show, from the built program
# in a throw-away X server, so they cannot drift from what it draws:
#   docs/screenshot-main.png      the main window at 1x
#   docs/screenshot-main@2x.png   the same at 2x (QT_SCALE_FACTOR=2)
#   docs/screenshot-question.png  the question at the end of a run (taken by the keyboard smoke test)
#   docs/page-phone-copy.png      a page with its web copy in Chromium as a phone (by tst_browser)
#   docs/overview-phone.png, docs/overview-desktop.png   the overview page in Chromium (the same)
#   docs/page-200-desktop.png     the first of 200 pages at 1280x800 in Chromium (the same)
# Needs what the smoke tests need (xvfb-run, xauth, xdotool). Usage: tools/screenshots.sh [BUILD]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(readlink -f "${1:-$top/build}")
program=$build/windows/tessellon
grab=$build/tests/smoke/grab_screen

if [[ -z "${TESSELLON_SMOKE_IN_XVFB:-}" ]]; then
    cmake --build "$build" --target tessellon grab_screen >/dev/null
    bash "$top/tests/smoke/keyboard_smoke.sh" "$program" "$grab" en_US.UTF-8 \
        "$top/docs/screenshot-question.png" >/dev/null
    echo "wrote docs/screenshot-question.png"
    cmake --build "$build" --target tst_browser >/dev/null
    (cd "$build/tests" && rm -f page-phone-copy.png &&
        ./tst_browser "webCopiesShownUpright:chromium phone landscape" >/dev/null)
    cp "$build/tests/page-phone-copy.png" "$top/docs/page-phone-copy.png"
    echo "wrote docs/page-phone-copy.png"
    shots=(overview-phone.png overview-desktop.png page-200-desktop.png)
    (cd "$build/tests" && rm -f "${shots[@]}" &&
        ./tst_browser "overviewGrid:chromium phone" "overviewGrid:chromium desktop" \
            "photoAndFirstRowInView:chromium desktop 200 pages, strip above, page 1" >/dev/null)
    for shot in "${shots[@]}"; do
        cp "$build/tests/$shot" "$top/docs/$shot"
        echo "wrote docs/$shot"
    done
    export TESSELLON_XVFB_SCREEN=2048x1536x24 # room for the window at 2x
fi
source "$top/tests/smoke/private_x_server.sh"
run_in_private_x_server "$@"
set_up_folders

# A picture folder at a path that reads well in the folder list.
rmdir "$pictures"
pictures=/tmp/shot
mkdir -p "$pictures/Photos/Holiday/2023"
for name in beach harbour lighthouse market mountains sunset; do
    : >"$pictures/Photos/Holiday/$name.jpg"
done
cd "$pictures/Photos/Holiday"

for scale in 1 2; do
    QT_SCALE_FACTOR=$scale "$program" >"$scratch/program.log" 2>&1 &
    pid=$!
    window=$(wait_for_window 30 '^Tessellon   version 1\.0\.1$')
    sleep 1.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    out=$top/docs/screenshot-main.png
    ((scale == 1)) || out=$top/docs/screenshot-main@${scale}x.png
    "$grab" "$out" "$X" "$Y" "$WIDTH" "$HEIGHT" || fail "no screenshot at ${scale}x"
    echo "wrote ${out#"$top"/} (${WIDTH}x${HEIGHT})"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
done
