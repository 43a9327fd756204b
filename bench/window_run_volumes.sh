#!/usr/bin/env bash
# The stall probe (bench_window_run) on every volume photos live on: each is made on an image
# (or, for the slow share, over a folder), mounted, given to the probe through
# TESSELLON_BENCH_DIR, and taken away again. The probe runs fresh and then re-runs the gallery
# there, and prints the longest gap of the window per phase. Needs root.
#   bench/window_run_volumes.sh BUILD_DIR [VOLUME...]
# VOLUME: exfat-fuse fat32-fuse ntfs-3g share-20ms ext4 xfs vfat exfat (all by default).
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
shift
volumes=("$@")
[ ${#volumes[@]} -gt 0 ] || volumes=(exfat-fuse fat32-fuse ntfs-3g share-20ms ext4 xfs vfat exfat)
[ "$(id -u)" -eq 0 ] || { echo "Needs root, to mount the volumes." >&2; exit 1; }
probe="$build/bench/bench_window_run"
testfs="$build/tests/tessellon_testfs"
size=3G # the probe's 6,000 pages with their strips take some 1.2 GB at once

work="$(mktemp -d /tmp/tessellon-volumes-XXXXXX)"
mnt="$work/mnt"
mkdir -p "$mnt"
loop=""
daemon=""
cleanup() {
    # Lazily, and the test file system's process killed: nothing here may hang the machine.
    umount -l "$mnt" 2>/dev/null || fusermount3 -uz "$mnt" 2>/dev/null || true
    [ -n "$daemon" ] && kill -9 "$daemon" 2>/dev/null || true
    [ -n "$loop" ] && losetup --detach "$loop" 2>/dev/null || true
    loop=""
    daemon=""
    rm -f "$work/volume.img"
}
trap 'cleanup; rm -rf "$work"' EXIT

mount_volume() {
    local image="$work/volume.img"
    case "$1" in
    share-20ms)
        mkdir -p "$work/backing"
        "$testfs" "$work/backing" "$mnt" -o delay_ms=20 >"$work/testfs.out" &
        daemon=$!
        until grep -q ready "$work/testfs.out" 2>/dev/null; do sleep 0.1; done
        return ;;
    esac
    truncate -s "$size" "$image"
    case "$1" in
    exfat-fuse | exfat) mkfs.exfat "$image" >/dev/null ;;
    fat32-fuse | vfat) mkfs.fat -F32 "$image" >/dev/null ;;
    ntfs-3g) mkntfs --fast --force "$image" >/dev/null ;;
    ext4) mkfs.ext4 -q "$image" ;;
    xfs) mkfs.xfs -q "$image" ;;
    esac
    case "$1" in
    exfat-fuse) loop=$(losetup --find --show "$image"); mount.exfat-fuse "$loop" "$mnt" ;;
    fat32-fuse) loop=$(losetup --find --show "$image"); fusefat -o rw+ "$loop" "$mnt" >/dev/null ;;
    ntfs-3g) loop=$(losetup --find --show "$image"); ntfs-3g "$loop" "$mnt" ;;
    *) mount -o loop "$image" "$mnt" ;;
    esac
}

for volume in "${volumes[@]}"; do
    echo "== $volume"
    if ! mount_volume "$volume" 2>"$work/mount.err"; then
        echo "   not measured: $(head -c 300 "$work/mount.err")"
        cleanup
        continue
    fi
    TESSELLON_BENCH_DIR="$mnt" QT_QPA_PLATFORM=offscreen nice "$probe" 2>&1 |
        grep -v XDG_RUNTIME_DIR || echo "   the probe failed on $volume"
    cleanup
done
