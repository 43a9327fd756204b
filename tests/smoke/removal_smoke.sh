#!/usr/bin/env bash
# Taking a gallery back by the keyboard alone, in a throw-away X server: builds a gallery with
# Ctrl+Return, moves to the folder list with Tab, asks with Shift+Delete and answers "Нет"
# (Enter, which "Нет" takes in a question that deletes): nothing changes; asks again and
# answers "Да" (Tab, Enter): the pages and the web copies go, the photos, the user's note and
# the style sheet stay. Leaves with Ctrl+Q.
# Usage: removal_smoke.sh /path/to/tessellon /path/to/grab_screen LANG [question.png]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/private_x_server.sh"
read_program_grab_language "$@"
run_in_private_x_server "$program" "$grab" "$language" "$shot_out"
use_language "$language"
set_up_folders

# A JPEG with the web-copy mark: a comment segment of exactly "Tessellon web copy" before the
# scan.
marked_copy() {
    printf '\xff\xd8\xff\xfe\x00\x14Tessellon web copy\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00%s\xff\xd9' "$1"
}

printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00photo' >"$pictures/a.jpg"
cp "$pictures/a.jpg" "$pictures/b.jpg"
printf 'Купить плёнку\n' >"$pictures/05.html"
mkdir "$pictures/web"
marked_copy one >"$pictures/web/a.jpg"
marked_copy two >"$pictures/web/b.jpg"
cd "$pictures"
start_program
keys ctrl+Return
# The folder holds the program's web copies, so the copies option is on by itself; the photos
# are no real JPEGs, so they get no new copies and the run ends with remarks.
question=$(wait_for_window 60 '^Галерея создана с замечаниями$')
focus "$question"
keys Escape
wait_for_no_window 10 '^Галерея создана с замечаниями$'
[[ -s foto.html && -s 01.html ]] || fail "the gallery was not built"
before=$(ls -R | md5sum)

# The file list has the focus; Tab moves to the folder list.
focus "$main"
keys Tab shift+Delete
asked=$(wait_for_window 20 '^Удаление галереи$')
focus "$asked"
keys Return
wait_for_no_window 10 '^Удаление галереи$'
[[ "$(ls -R | md5sum)" == "$before" ]] || fail "Enter (Нет) changed the folder"

focus "$main"
keys shift+Delete
asked=$(wait_for_window 20 '^Удаление галереи$')
if [[ -n "$shot_out" ]]; then
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$asked")"
    "$grab" "$shot_out" "$X" "$Y" "$WIDTH" "$HEIGHT" || fail "no screenshot"
fi
focus "$asked"
keys Tab Return
wait_for_no_window 10 '^Удаление галереи$'
sleep 0.5
[[ ! -e foto.html && ! -e 01.html ]] || fail "Да left the pages"
[[ ! -e web ]] || fail "Да left the web copies"
[[ -s a.jpg && -s b.jpg ]] || fail "a photo went"
[[ "$(cat 05.html)" == "Купить плёнку" ]] || fail "the user's note changed"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the removal"

focus "$main"
keys ctrl+q
expect_program_end "Ctrl+Q"
echo "PASS: gallery built, removal asked by Shift+Delete, Enter (Нет) kept everything, Да removed pages and copies only; keyboard only"
