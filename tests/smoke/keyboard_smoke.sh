#!/usr/bin/env bash
# A keyboard-only user on an English or a Russian desktop: in a throw-away X server with the
# given LANG, chooses a style sheet with Ctrl+O, builds the gallery with Ctrl+Return, answers the question
# with Enter, opens the home page from the about dialog (F1, Tab, Enter), reads the agreement
# (Ctrl+L, Esc) and leaves with Ctrl+Q. No pointer is used.
# Usage: keyboard_smoke.sh /path/to/tessellon /path/to/grab_screen LANG [question.png]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/private_x_server.sh"
read_program_grab_language "$@"
run_in_private_x_server "$program" "$grab" "$language" "$shot_out"
use_language "$language"
set_up_folders

touch "$pictures/a.jpg" "$pictures/b.jpg" "$pictures/c.jpg"
mkdir "$scratch/looks"
printf 'body { color: red }\n' >"$scratch/looks/look.css"
cd "$pictures"
start_program
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X main_y=$Y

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
"$grab" "$scratch/question.png" "$main_x" "$main_y" 534 429 || fail "no screenshot"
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
expect_program_end "Ctrl+Q"
echo "PASS: style sheet chosen, gallery built, question answered, both dialogs read, left by Ctrl+Q; keyboard only"
