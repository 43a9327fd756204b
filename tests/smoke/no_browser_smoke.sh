#!/usr/bin/env bash
# "Да" after a run on a desktop that has the real xdg-open but no program for pages: no desktop
# files, no browser on the PATH, no mailcap entry. xdg-open starts and fails; the program hears that while the
# window goes on, and a notice tells where the first page is.
# Usage: no_browser_smoke.sh /path/to/tessellon
set -euo pipefail

usage="usage: $0 /path/to/tessellon"
program=$(readlink -f "${1:?$usage}")
source "$(dirname "${BASH_SOURCE[0]}")/private_x_server.sh"
need_tools xdg-open
run_in_private_x_server "$program"
export LC_ALL=C.UTF-8
set_up_folders

# Every program of the system but the browsers and the stand-in opener; the real xdg-open.
bare="$scratch/bare"
mkdir -p "$bare/bin" "$bare/data" "$bare/home"
for system in /usr/local/bin /usr/bin /bin; do
    for tool in "$system"/*; do
        name=${tool##*/}
        [[ -f "$tool" && -x "$tool" ]] || continue
        case $name in
        chromium* | firefox* | *www-browser | sensible-browser | lynx | links* | w3m | elinks | \
            epiphany* | konqueror | iceweasel | seamonkey | mozilla | google-chrome* | opera | \
            kfmclient* | gnome-open | exo-open | gvfs-open) continue ;;
        xdg-*) [[ $name == xdg-open || $name == xdg-mime ]] || continue ;;
        esac
        [[ -e "$bare/bin/$name" ]] || ln -s "$tool" "$bare/bin/$name"
    done
done
export PATH="$bare/bin"
export XDG_DATA_DIRS="$bare/data" XDG_DATA_HOME="$bare/data" XDG_CONFIG_HOME="$bare/data"
export XDG_CONFIG_DIRS="$bare/data" HOME="$bare/home"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID BROWSER
# Besides the desktop files, xdg-open asks run-mailcap (package mailcap, which common packages
# pull in), whose /etc/mailcap names browsers by their full paths: its list of files is an empty
# one here. An empty MAILCAPS would not do: run-mailcap then reads the system's files.
: >"$bare/mailcap"
export MAILCAPS="$bare/mailcap"
printf '<html><body>probe</body></html>\n' >"$bare/probe.html"
if xdg-open "$bare/probe.html" >/dev/null 2>&1; then
    fail "this desktop still has a program that opens pages"
fi

touch "$pictures/a.jpg" "$pictures/b.jpg"
cd "$pictures"
start_program
keys ctrl+Return
question=$(wait_for_window 60 '^Файлы успешно обработаны!$')
focus "$question"
keys Return
wait_for_no_window 10 '^Файлы успешно обработаны!$'
# The notice is titled like the program.
notice=$(wait_for_window 30 '^Tessellon$')
focus "$notice"
keys Return
wait_for_no_window 10 '^Tessellon$'

focus "$main"
keys ctrl+q
expect_program_end "Ctrl+Q"
echo "PASS: xdg-open found no program for the page, and the notice said where the gallery is"
