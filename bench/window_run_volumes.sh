#!/usr/bin/env bash
# The stall probe (bench_window_run) on every volume photos live on: each is made on an image
# (or, for the slow share, over a folder), mounted, given to the probe through
# TESSELLON_BENCH_DIR, and taken away again. The probe runs the gallery fresh, re-runs it and
# leaves a run mid-way, in interleaved rounds, and prints one row per phase. Needs root.
#   bench/window_run_volumes.sh BUILD_DIR [VOLUME...]
# VOLUME: tmpfs disk exfat-fuse fat32-fuse ntfs-3g share-20ms ext4 xfs vfat exfat (all by
# default; "disk" is a folder on the disk /tmp lies on, unmounted).
# TESSELLON_BENCH_PICTURES, _SHEET_MIB, _ROUNDS and _LEAVE_AT, when set, hold for every volume;
# otherwise cards and the share get 600 pictures and the rest 2,000, with a 64 MiB style sheet.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
shift
volumes=("$@")
[ ${#volumes[@]} -gt 0 ] ||
    volumes=(tmpfs disk exfat-fuse fat32-fuse ntfs-3g share-20ms ext4 xfs vfat exfat)
[ "$(id -u)" -eq 0 ] || { echo "Needs root, to mount the volumes." >&2; exit 1; }
probe="$build/bench/bench_window_run"
testfs="$build/tests/tessellon_testfs"
[ -x "$probe" ] || { echo "$probe is not built." >&2; exit 1; }
size=3G # room for 2,000 pages with their strips, a 64 MiB style sheet and the copies in flight
# All rounds on one volume may take minutes on a slow card; a probe that takes this long has hung.
probe_limit=3600

work="$(mktemp -d /tmp/tessellon-volumes-XXXXXX)"
mnt="$work/mnt"
mkdir -p "$mnt"
loop=""
daemon=""
prober=""
mounted=""

# The FUSE drivers that go to the background on their own: their process is found by the mount
# point on its command line, which is this run's own temporary folder.
find_daemon() {
    local entry
    for entry in /proc/[0-9]*; do
        if tr '\0' '\n' <"$entry/cmdline" 2>/dev/null | grep -qxF "$mnt"; then
            echo "${entry#/proc/}"
            return
        fi
    done
}

cleanup() {
    # The probe first, so nothing holds the volume; then the volume, and if it will not go (a
    # driver that stopped answering), it is detached lazily and its driver killed, which fails
    # every call still waiting on it. Nothing here may wait for long or leave a mount behind.
    if [ -n "$prober" ]; then
        kill -9 "$prober" 2>/dev/null || true
        wait "$prober" 2>/dev/null || true
    fi
    if [ -n "$mounted" ] && ! timeout 60 umount "$mnt" 2>/dev/null; then
        if [ -n "$daemon" ]; then kill -9 "$daemon" 2>/dev/null || true; fi
        umount -l "$mnt" 2>/dev/null || true
    fi
    if [ -n "$daemon" ]; then
        # A driver outlives its unmount only briefly; one that does not is ended.
        for _ in $(seq 50); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$daemon" 2>/dev/null || true
        wait "$daemon" 2>/dev/null || true
    fi
    if [ -n "$loop" ]; then losetup --detach "$loop" 2>/dev/null || true; fi
    prober=""
    mounted=""
    daemon=""
    loop=""
    rm -rf "$work/volume.img" "$work/backing" "$work/local"
}
trap 'cleanup; rm -rf "$work"' EXIT
trap 'echo "interrupted" >&2; exit 130' INT TERM HUP

wait_for_mount() {
    for _ in $(seq 100); do
        mountpoint -q "$mnt" && return 0
        kill -0 "$daemon" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

kernel_offers() {
    grep -qw "$1" /proc/filesystems || { modprobe -q "$1" 2>/dev/null && grep -qw "$1" /proc/filesystems; }
}

# Mounts the volume and sets folder to the place the probe is to use. Runs in this shell, not a
# subshell, so that cleanup knows the loop device and the driver.
mount_volume() {
    local image="$work/volume.img"
    case "$1" in
    tmpfs) folder=/dev/shm; return ;;
    disk) mkdir -p "$work/local"; folder="$work/local"; return ;;
    share-20ms)
        [ -x "$testfs" ] || { echo "$testfs is not built (libfuse3-dev)"; return 1; }
        mkdir -p "$work/backing"
        "$testfs" "$work/backing" "$mnt" -o delay_ms=20,fsname=tessellon-share,subtype=share \
            >"$work/testfs.out" 2>&1 &
        daemon=$!
        wait_for_mount || { cat "$work/testfs.out"; return 1; }
        mounted=1
        folder="$mnt"
        return ;;
    vfat | exfat)
        kernel_offers "$1" || { echo "the kernel offers no $1"; return 1; } ;;
    esac
    truncate -s "$size" "$image" || return 1
    case "$1" in
    exfat-fuse | exfat) mkfs.exfat "$image" >/dev/null ;;
    fat32-fuse | vfat) mkfs.fat -F32 "$image" >/dev/null ;;
    ntfs-3g) mkntfs --fast --force "$image" >/dev/null ;;
    ext4) mkfs.ext4 -q "$image" ;;
    xfs) mkfs.xfs -q "$image" ;;
    *) echo "no such volume"; return 1 ;;
    esac || return 1
    case "$1" in
    exfat-fuse | fat32-fuse | ntfs-3g)
        # Cards reach their FUSE drivers as block devices, as on a desktop.
        loop=$(losetup --find --show "$image") || return 1 ;;
    esac
    case "$1" in
    exfat-fuse)
        mount.exfat-fuse "$loop" "$mnt" >/dev/null || return 1
        mounted=1
        daemon=$(find_daemon) ;;
    fat32-fuse)
        # In the foreground fusefat traces every call on its output: kept off the disk.
        fusefat -f -o rw+ "$loop" "$mnt" >/dev/null 2>"$work/fusefat.err" &
        daemon=$!
        wait_for_mount || { cat "$work/fusefat.err"; return 1; }
        mounted=1 ;;
    ntfs-3g)
        ntfs-3g -o no_detach "$loop" "$mnt" >"$work/ntfs-3g.out" 2>&1 &
        daemon=$!
        wait_for_mount || { cat "$work/ntfs-3g.out"; return 1; }
        mounted=1 ;;
    vfat | exfat) mount -o loop,umask=0 "$image" "$mnt" && mounted=1 || return 1 ;;
    *) mount -o loop "$image" "$mnt" && mounted=1 || return 1 ;;
    esac
    folder="$mnt"
}

# fusefat has no chmod, and the style-sheet copy sets its mode: with a sheet, every run there
# ended in "I/O error 38" when this was written, so the card is measured without one.
sheet_for() {
    case "$1" in
    fat32-fuse) echo 0 ;;
    *) echo 64 ;;
    esac
}

# Through fusefat, making a file in a folder of 200 pictures took up to 1.7 s (5 s with 600), and
# a fresh run of 200 pictures 141 s: with 100, five rounds take minutes.
pictures_for() {
    case "$1" in
    fat32-fuse) echo 100 ;;
    exfat-fuse | ntfs-3g | share-20ms) echo 600 ;;
    *) echo 2000 ;;
    esac
}

source_tree="$(cd "$(dirname "$0")/.." && pwd)"
echo "# commit $(git -C "$source_tree" rev-parse --short HEAD 2>/dev/null || echo unknown)" \
    "(program sources last changed in" \
    "$(git -C "$source_tree" log -1 --format=%h -- gallery platform windows 2>/dev/null || echo unknown))," \
    "$(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
header=1
for volume in "${volumes[@]}"; do
    folder=""
    if ! mount_volume "$volume" >"$work/mount.err" 2>&1; then
        printf '%-12s not measured: %s\n' "$volume" "$(head -c 300 "$work/mount.err" | tr '\n' ' ')"
        cleanup
        continue
    fi
    # The probe runs in the background, its own process (nice execs it), so that an
    # interruption or a hang can end it before the unmount.
    TESSELLON_BENCH_DIR="$folder" TESSELLON_BENCH_VOLUME="$volume" \
        TESSELLON_BENCH_PICTURES="${TESSELLON_BENCH_PICTURES:-$(pictures_for "$volume")}" \
        TESSELLON_BENCH_SHEET_MIB="${TESSELLON_BENCH_SHEET_MIB:-$(sheet_for "$volume")}" \
        TESSELLON_BENCH_HEADER="$header" QT_QPA_PLATFORM=offscreen \
        nice -n -5 "$probe" >"$work/probe.out" 2>"$work/probe.err" &
    prober=$!
    waited=0
    while kill -0 "$prober" 2>/dev/null && [ "$waited" -lt "$probe_limit" ]; do
        sleep 1
        waited=$((waited + 1))
    done
    kill -9 "$prober" 2>/dev/null || true
    status=0
    wait "$prober" || status=$?
    prober=""
    cat "$work/probe.out"
    if [ "$status" -ne 0 ]; then
        printf '%-12s the probe failed (exit %d%s): %s\n' "$volume" "$status" \
            "$([ "$waited" -ge "$probe_limit" ] && echo ", ended after ${probe_limit} s")" \
            "$(grep -v 'XDG_RUNTIME_DIR\|raise()' "$work/probe.err" | tail -n 3 | tr '\n' ' ')"
    else
        header=0
    fi
    cleanup
done
