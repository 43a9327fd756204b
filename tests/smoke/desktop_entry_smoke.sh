#!/usr/bin/env bash
# A file manager's "Open with Tessellon": the installed desktop entry launched through GLib's
# launcher (gio launch, as GNOME's and Xfce's file managers do) with a folder, and with a photo,
# from another folder. Ctrl+Return builds the gallery: its pages land in the folder given, which
# is the folder the program started in.
# Usage: desktop_entry_smoke.sh /path/to/tessellon /path/to/org.example.tessellon.desktop
set -euo pipefail

usage="usage: $0 /path/to/tessellon /path/to/desktop-entry"
program=$(readlink -f "${1:?$usage}")
entry=$(readlink -f "${2:?$usage}")
source "$(dirname "${BASH_SOURCE[0]}")/private_x_server.sh"
run_in_private_x_server "$program" "$entry"
need_tools gio
export LC_ALL=C.UTF-8
set_up_folders

# The entry runs "tessellon" from the PATH, as it would once installed.
ln -s "$program" "$scratch/bin/tessellon"
touch "$pictures/a.jpg" "$pictures/b.jpg"
mkdir "$scratch/elsewhere"
touch "$scratch/elsewhere/elsewhere.jpg"

for what in folder photo; do
    rm -f "$pictures"/*.html
    argument=$pictures
    [[ $what == photo ]] && argument=$pictures/b.jpg
    # gio waits for nothing: the program runs on; its id is found by its window.
    (cd "$scratch/elsewhere" && gio launch "$entry" "$argument") >"$scratch/program.log" 2>&1 ||
        fail "gio launch could not start the entry with a $what"
    main=$(wait_for_window 30 '^Tessellon   version 1\.0\.1$')
    pid=$(xdotool getwindowpid "$main")
    [[ "$(readlink -f "/proc/$pid/exe")" == "$program" ]] || fail "the window is not the program's"
    focus "$main"
    keys ctrl+Return
    question=$(wait_for_window 60 '^Файлы успешно обработаны!$')
    [[ -s "$pictures/foto.html" && -s "$pictures/01.html" ]] ||
        fail "opened with a $what, the gallery was not written in $pictures"
    ls "$scratch/elsewhere" | grep -q html && fail "a page was written where gio was run"
    focus "$question"
    keys Escape
    wait_for_no_window 10 '^Файлы успешно обработаны!$'
    focus "$main"
    keys ctrl+q
    # Not a child of this shell, so it is watched rather than waited for.
    deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null; do
        ((SECONDS < deadline)) || fail "the program did not end after Ctrl+Q (opened with a $what)"
        sleep 0.2
    done
    pid=""
    echo "opened with a $what: started in $pictures"
done
echo "PASS: the desktop entry, launched with a folder and with a photo, starts in that folder"
