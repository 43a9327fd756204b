#!/usr/bin/env bash
# Ejecting a camera card with the window open on its folder: an exFAT image through FUSE
# (exfat-fuse on a loop device, as a desktop mounts a card), the program started on the card's
# folder from "/". After a run (Ctrl+Return, the question closed) the card unmounts while the
# window stays; mounted again, after taking the gallery back is asked for (Shift+Delete, the
# look, its answer closed) it unmounts again. The program then leaves with Ctrl+Q. Needs root.
# Usage: card_eject_smoke.sh /path/to/tessellon
set -euo pipefail
[[ -n "${TESSELLON_SMOKE_TRACE:-}" ]] && set -x

usage="usage: $0 /path/to/tessellon"
program=$(readlink -f "${1:?$usage}")
skip() {
    echo "SKIP: $*" >&2
    [[ "${CI:-}" == true && "${TESSELLON_USER_PASS:-}" != 1 ]] && exit 1
    exit 77
}
[[ $(id -u) -eq 0 ]] || skip "needs root, to mount the card"
[[ -e /dev/fuse ]] || skip "/dev/fuse is missing"
source "$(dirname "${BASH_SOURCE[0]}")/private_x_server.sh"
run_in_private_x_server "$program"
export PATH="$PATH:/usr/sbin:/sbin"
need_tools mkfs.exfat mount.exfat-fuse losetup
export LC_ALL=C.UTF-8
set_up_folders

answer() { # closes the box titled $1 with Escape
    local box
    box=$(wait_for_window 60 "$1")
    focus "$box"
    keys Escape
    wait_for_no_window 10 "$1"
}

card="$scratch/card"
loop=""
release_card() {
    mountpoint -q "$card" && umount -l "$card"
    [[ -n "$loop" ]] && losetup --detach "$loop"
    true
}
trap 'status=$?; release_card; (exit $status); finish' EXIT
truncate -s 64M "$scratch/card.img"
mkfs.exfat "$scratch/card.img" >/dev/null
loop=$(losetup --find --show "$scratch/card.img")
mkdir -p "$card"
mount_card() { mount.exfat-fuse "$loop" "$card" >/dev/null 2>&1 || fail "the card did not mount"; }
eject_card() { # $1: after what
    umount "$card" 2>"$scratch/umount.err" ||
        fail "the card could not be unmounted $1 with the window open: $(cat "$scratch/umount.err")"
    kill -0 "$pid" 2>/dev/null || fail "the program ended when the card went"
}
mount_card
mkdir "$card/DCIM"
printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00photo' >"$card/DCIM/a.jpg"
cp "$card/DCIM/a.jpg" "$card/DCIM/b.jpg"
cd /
start_program "$card/DCIM"
keys ctrl+Return
answer '^Файлы успешно обработаны!$'
[[ -s "$card/DCIM/foto.html" ]] || fail "the gallery was not built"
eject_card "after a run"

# The window has moved to the folder that is left, the empty mount point; the card comes back
# there, and the gallery is asked to be taken back out of the folder the window shows.
mount_card
focus "$main"
keys Tab shift+Delete
answer '^(Удаление галереи|Tessellon)$'
eject_card "after a removal"

focus "$main"
keys ctrl+q
expect_program_end "Ctrl+Q"
echo "PASS: the card unmounted with the window open, after a run and after a removal"
