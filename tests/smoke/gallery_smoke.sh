#!/usr/bin/env bash
# Starts the built program in a throw-away X server inside a folder of three pictures, presses
# "Создать галерею" with the pointer, answers the closing question with No, checks the pages.
# Usage: gallery_smoke.sh /path/to/tessellon
set -euo pipefail

program=$(readlink -f "${1:?usage: $0 /path/to/tessellon}")
source "$(dirname "${BASH_SOURCE[0]}")/private_x_server.sh"
run_in_private_x_server "$program"
export LC_ALL=C.UTF-8
set_up_folders

touch "$pictures/a.jpg" "$pictures/b.jpg" "$pictures/c.jpg"
cd "$pictures"
"$program" >"$scratch/program.log" 2>&1 &
pid=$!

main=$(wait_for_window 30 '^Tessellon   version 1\.0\.1$')
echo "main window $main"
eval "$(xdotool getwindowgeometry --shell "$main")"
echo "main window at $X,$Y, $WIDTH x $HEIGHT"
[[ "$WIDTH" == 534 && "$HEIGHT" == 429 ]] || fail "main window is $WIDTH x $HEIGHT, not 534 x 429"

# "Создать галерею" lies at 168,132 and is 145 x 28: press it in its middle.
xdotool mousemove --sync $((X + 168 + 72)) $((Y + 132 + 14)) click 1

question=$(wait_for_window 60 '^Файлы успешно обработаны!$')
echo "question box $question"
for page in foto.html 01.html 02.html; do
    [[ -s "$page" ]] || fail "$page was not written"
done

# Esc on a Yes/No box answers No.
focus "$question"
keys Escape
wait_for_no_window 10 '^Файлы успешно обработаны!$'
sleep 1
[[ ! -e "$scratch/opened" ]] || fail "the first page was opened after No: $(cat "$scratch/opened")"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the question"

expected="01.html 02.html a.jpg b.jpg c.jpg foto.html"
actual=$(ls | sort | tr '\n' ' ' | sed 's/ $//')
[[ "$actual" == "$expected" ]] || fail "the folder holds \"$actual\", not \"$expected\""

# "Выход" lies at 189,395 and is 307 x 28.
xdotool mousemove --sync $((X + 189 + 153)) $((Y + 395 + 14)) click 1
expect_program_end "\"Выход\""
echo "PASS: three pages written, the question answered No, the program closed by \"Выход\""
