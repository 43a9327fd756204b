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
# A photo that tells where it was taken and whose camera took it: an Exif block with the
# owner's name, the camera's serial number and a GPS folder with latitude and longitude.
"$python" - "$pictures/c.jpg" <<'PHOTO'
import struct, sys
def folder(entries, at):
    """Entries (tag, type, count, value bytes) as a TIFF folder at offset at, values after it."""
    table, tail = struct.pack(">H", len(entries)), b""
    extra = at + 2 + 12 * len(entries) + 4
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            table += struct.pack(">HHI", tag, kind, count) + value.ljust(4, b"\0")
        else:
            table += struct.pack(">HHII", tag, kind, count, extra + len(tail))
            tail += value + b"\0" * (len(value) % 2)
    return table + struct.pack(">I", 0) + tail
owner, serial = b"Ivan Petrov\0", b"SN-4471-0092\0"
rationals = lambda *v: b"".join(struct.pack(">II", x, 1) for x in v)
gps = [(1, 2, 2, b"N\0"), (2, 5, 3, rationals(55, 45, 21)), (3, 2, 2, b"E\0"),
       (4, 5, 3, rationals(37, 37, 4))]
first_size = 2 + 12 * 3 + 4 + len(owner) + len(owner) % 2
exif_at = 8 + first_size
exif = folder([(0xA431, 2, len(serial), serial)], exif_at)
gps_at = exif_at + len(exif)
first = folder([(0x013B, 2, len(owner), owner), (0x8769, 4, 1, struct.pack(">I", exif_at)),
                (0x8825, 4, 1, struct.pack(">I", gps_at))], 8)
tiff = b"MM" + struct.pack(">HI", 42, 8) + first + exif + folder(gps, gps_at)
app1 = b"Exif\0\0" + tiff
with open(sys.argv[1], "wb") as photo:
    photo.write(b"\xff\xd8\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + b"\xff\xd9")
PHOTO
cd "$pictures"
# Qt speaks AT-SPI when a screen reader is running; there is none here to say so.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$scratch/program.log" 2>&1 &
pid=$!
wait_for_window 30 '^Tessellon   version 1\.0\.1$' >/dev/null
sleep 1
timeout 60 "$python" "$here/atspi_tree.py" || fail "the accessible tree is not as a screen reader needs it"

# Before the gallery publishes c.jpg's place, the run asks, and Enter answers "Нет": the
# question says what goes out with the photos and how to publish them without it.
main=$(wait_for_window 10 '^Tessellon   version 1\.0\.1$')
focus "$main"
keys ctrl+Return
located=$(wait_for_window 60 '^Координаты места съёмки$')
focus "$located"
sleep 1
timeout 60 "$python" "$here/atspi_tree.py" ask "Координаты места съёмки" "Нет" \
    "координаты места съёмки: 1 фотография (c.jpg)" "серийный номер камеры: 1 фотография" \
    "имя владельца или автора: 1 фотография" "«Уменьшенные копии для сети» публикуют" \
    "Опубликовать фотографии с этими сведениями?" ||
    fail "the location question is not heard as it should be, or Enter would publish"
keys Return
wait_for_no_window 10 '^Координаты места съёмки$'
sleep 0.5
[[ ! -e foto.html ]] || fail "Enter on the location question published the gallery"

# "Да" is the other button, one Tab away. The question after the run is heard without the line
# breaks its text begins with, and Enter there answers "Да": it only opens the gallery.
focus "$main"
keys ctrl+Return
located=$(wait_for_window 60 '^Координаты места съёмки$')
focus "$located"
keys Tab Return
question=$(wait_for_window 60 '^Файлы успешно обработаны!$')
focus "$question"
sleep 1
timeout 60 "$python" "$here/atspi_tree.py" question || fail "the question is not heard as it reads"
timeout 60 "$python" "$here/atspi_tree.py" ask "Файлы успешно обработаны!" "Да" \
    "Просмотреть результат ?" || fail "Enter on the closing question would not open the gallery"
keys Escape
wait_for_no_window 10 '^Файлы успешно обработаны!$'
[[ -s foto.html && -s 02.html ]] || fail "the gallery was not built after Да"

# Taking the gallery back asks first, and Enter answers "Нет": nothing goes.
focus "$main"
keys Tab shift+Delete
removal=$(wait_for_window 20 '^Удаление галереи$')
focus "$removal"
sleep 1
timeout 60 "$python" "$here/atspi_tree.py" ask "Удаление галереи" "Нет" \
    "Удалить 3 страницы галереи из папки" ||
    fail "the removal question is not heard as it should be, or Enter would delete"
keys Return
wait_for_no_window 10 '^Удаление галереи$'
sleep 0.5
[[ -s foto.html && -s 01.html && -s 02.html ]] || fail "Enter on the removal question deleted pages"

kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
echo "PASS: the main window read through AT-SPI: a named frame, every control named, the spin button with its value; the questions heard as they read, Enter on \"Нет\" where \"Да\" publishes or deletes, on \"Да\" where it opens"
