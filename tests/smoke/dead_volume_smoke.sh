#!/usr/bin/env bash
# Leaving the program while a run waits on a volume that stopped answering (the tests' FUSE file
# system, told to stop): the windows go at Ctrl+Q. A call the volume has received cannot be
# ended by any signal until it is answered, so the process itself ends once the volume answers
# again, at once and well, and what it left in the folder is whole. With "copies" the web copies
# are on and the volume stops while they read the photos: nothing at the program's end waits on
# a stream a copy holds. With "sigterm" the program is told to end by SIGTERM (a session that
# logs out) instead of Ctrl+Q. Needs root, to mount the FUSE file system.
# Usage: dead_volume_smoke.sh /path/to/tessellon /path/to/tessellon_testfs [copies|sigterm]
set -euo pipefail
[[ -n "${TESSELLON_SMOKE_TRACE:-}" ]] && set -x

usage="usage: $0 /path/to/tessellon /path/to/tessellon_testfs [copies|sigterm]"
program=$(readlink -f "${1:?$usage}")
testfs=${2:-}
mode=${3:-}
copies=""
[[ "$mode" != copies ]] || copies=yes
skip() {
    echo "SKIP: $*" >&2
    [[ "${CI:-}" == true && "${TESSELLON_USER_PASS:-}" != 1 ]] && exit 1
    exit 77
}
[[ -x "$testfs" ]] || skip "the tests' FUSE file system was not built (libfuse3-dev)"
[[ $(id -u) -eq 0 ]] || skip "needs root, to mount the tests' FUSE file system"
[[ -e /dev/fuse ]] || skip "/dev/fuse is missing"
testfs=$(readlink -f "$testfs")
source "$(dirname "${BASH_SOURCE[0]}")/private_x_server.sh"
run_in_private_x_server "$program" "$testfs" "$mode"
[[ -z "$copies" ]] || need_tools convert
export LC_ALL=C.UTF-8
set_up_folders

# The mount goes lazily and its process is killed on every way out: nothing may wait on it.
share="$scratch/share"
backing="$scratch/backing"
control="$scratch/stop"
mkdir -p "$share" "$backing"
daemon=""
unmount() {
    fusermount3 -uz "$share" 2>/dev/null || true
    [[ -n "$daemon" ]] && kill -9 "$daemon" 2>/dev/null || true
}
trap 'status=$?; unmount; (exit $status); finish' EXIT
"$testfs" "$backing" "$share" -o "control=$control,fsname=tessellon-testfs" >"$scratch/testfs.out" &
daemon=$!
for _ in $(seq 100); do
    grep -q ready "$scratch/testfs.out" 2>/dev/null && break
    sleep 0.1
done
grep -q ready "$scratch/testfs.out" || fail "the FUSE file system did not mount"

if [[ -z "$copies" ]]; then
    count=3000
    (cd "$backing" && seq -f 'p%04g.jpg' 0 $((count - 1)) | xargs touch)
else
    # Photos of a few megabytes each, so the copies are still reading when the volume stops.
    count=16
    convert -size 2400x1600 xc:gray50 +noise Random -quality 95 "$backing/p0000.jpg"
    for n in $(seq 1 $((count - 1))); do cp "$backing/p0000.jpg" "$(printf '%s/p%04d.jpg' "$backing" "$n")"; done
fi
cd "$share"
"$program" >"$scratch/program.log" 2>&1 &
pid=$!
# Nothing of this script's own may wait on the volume once it stops answering.
cd /

main=$(wait_for_window 30 '^Tessellon   version 1\.0\.1$')
focus "$main"
# Not keys: the run this starts is raced, and keys would pause after it.
[[ -z "$copies" ]] || xdotool key --clearmodifiers ctrl+u
xdotool key --clearmodifiers ctrl+Return
# The progress window, whichever phase it names.
progress='^(Идёт генерация HTML кода!|Уменьшенные копии.*)$'
wait_for_window 30 "$progress" >/dev/null
touch "$control"
# The run now waits on the volume; the windows are still served. The keys go to the window that
# holds the focus, the progress window.
sleep 1
if [[ "$mode" == sigterm ]]; then
    kill -TERM "$pid"
else
    keys ctrl+q
fi
wait_for_no_window 10 '^Tessellon   version 1\.0\.1$'
wait_for_no_window 10 "$progress"
# The window thread has ended; only the call waiting on the volume holds the process.
[[ $(awk '/^State:/ {print $2}' "/proc/$pid/task/$pid/status" 2>/dev/null || echo gone) != S ]] ||
    fail "the program's window thread still runs after its windows went"
rm -f "$control"
expect_program_end "${mode:-Ctrl+Q} while the run waited on a volume that does not answer, once it answers"

if [[ -n "$copies" ]]; then
    # Stopped among the copies: no page yet, and what web/ holds is whole.
    for copy in "$backing"/web/*.jpg; do
        [[ -e "$copy" ]] || continue
        tail -c 2 "$copy" | cmp -s - <(printf '\xff\xd9') || fail "$copy is not whole"
    done
fi
pages=$(ls "$backing" | grep -c '\.html$' || true)
echo "left after $pages of $count pages"
((pages < count)) || fail "the run went on to the end"
for page in "$backing"/*.html; do
    [[ -e "$page" ]] || continue
    tail -c 9 "$page" | cmp -s - <(printf '</HTML>\r\n') || fail "$page is not whole"
done
hidden=$(ls -A "$backing" | grep -c '^\.tessellon-' || true)
((hidden <= 1)) || fail "$hidden hidden temporaries left"
echo "PASS: the windows went at ${mode:-Ctrl+Q} while the run waited on a dead volume, the program ended once it answered; $pages whole pages, $hidden hidden temporary"
