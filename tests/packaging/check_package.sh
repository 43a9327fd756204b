#!/usr/bin/env bash
# Makes the .deb with cpack from the built tree and checks what a user and a distribution get:
# lintian without errors or warnings, valid desktop entry and metainfo, every icon size, the
# manual page, the copyright and changelog, a hardened and stripped program.
# Usage: check_package.sh /path/to/cpack /path/to/build/CPackConfig.cmake
set -euo pipefail

cpack=${1:?usage: $0 CPACK CPACK_CONFIG}
config=${2:?usage: $0 CPACK CPACK_CONFIG}
app_id=org.example.tessellon
icon_sizes=(16 22 24 32 48 64 128 256)

for tool in dpkg-deb lintian appstreamcli desktop-file-validate readelf gzip man; do
    if ! command -v "$tool" >/dev/null; then
        if [[ "${CI:-}" == "true" ]]; then
            echo "FAIL: $tool is not installed (tools/install-deps.sh installs it)" >&2
            exit 1
        fi
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! "$cpack" --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not make the package" >&2
    exit 1
fi
debs=("$work"/out/tessellon_*.deb)
[[ -f "${debs[0]}" ]] || { cat "$work/cpack.log" >&2; echo "FAIL: no .deb made" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

echo "--- dpkg-deb --info"
dpkg-deb --info "$deb"
while IFS= read -r line; do
    ((${#line} < 80)) || fail "control line of ${#line} characters: $line"
done < <(dpkg-deb --field "$deb" Description)

echo "--- dpkg-deb --contents"
dpkg-deb --contents "$deb"
root="$work/root"
dpkg-deb --extract "$deb" "$root"

expect() {
    [[ -f "$root/$1" ]] || fail "the package lacks /$1"
}
expect usr/bin/tessellon
expect usr/share/applications/$app_id.desktop
expect usr/share/metainfo/$app_id.metainfo.xml
expect usr/share/icons/hicolor/scalable/apps/$app_id.svg
expect usr/share/man/man1/tessellon.1.gz
expect usr/share/doc/tessellon/copyright
expect usr/share/doc/tessellon/changelog.gz

# Each PNG must be as large as the folder it lies in says; the IHDR holds width and height.
for size in "${icon_sizes[@]}"; do
    icon="usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    if [[ ! -f "$root/$icon" ]]; then
        fail "the package lacks /$icon"
        continue
    fi
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$root/$icon")
    width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
    height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
    [[ "$width x $height" == "$size x $size" ]] || fail "/$icon is $width x $height"
done

# The manual page must unpack and render without a single groff or man warning.
if [[ ! -f "$root/usr/share/man/man1/tessellon.1.gz" ]]; then
    : # reported above
elif gzip -t "$root/usr/share/man/man1/tessellon.1.gz" 2>/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
        "$root/usr/share/man/man1/tessellon.1.gz" 2>&1 >/dev/null || true)
    [[ -z "$warnings" ]] || fail "the manual page renders with warnings: $warnings"
    page=$(gzip -dc "$root/usr/share/man/man1/tessellon.1.gz")
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "KEYBOARD SHORTCUTS"; do
        grep -q "^\.SH $section\$" <<<"$page" || fail "the manual page has no $section section"
    done
    # What the window offers besides the pages is in the page too: the web copies, their key
    # and folder, and taking a gallery back from the window.
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$root/usr/share/man/man1/tessellon.1.gz" 2>/dev/null |
        col -b | tr -s ' \n' '  ')
    for words in "Уменьшенные копии для сети" "Ctrl+U" "web/NAME" "Удалить галерею из этой папки"; do
        grep -qF -- "$words" <<<"$rendered" || fail "the manual page does not mention $words"
    done
else
    fail "the manual page is not a gzip file"
fi
gzip -t "$root/usr/share/doc/tessellon/changelog.gz" 2>/dev/null || fail "changelog.gz is no gzip file"

# A new version must reach every place that names it.
version=$(dpkg-deb --field "$deb" Version)
[[ "$(gzip -dc "$root/usr/share/doc/tessellon/changelog.gz" | head -n 1)" == "tessellon ($version) "* ]] ||
    fail "the changelog's latest entry is not version $version"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metainfo has no release $version"
grep -q "^\.TH TESSELLON 1 .*\"Tessellon $version\"" <<<"${page:-}" ||
    fail "the manual page does not name version $version"

# Hardening as Debian builds it: PIE, full relro (relro and bindnow), stack protector; and
# stripped. Fortify is compiled in, but shows in the binary only where a call's buffer size is
# known at compile time, so lintian's hardening-no-fortify-functions may stay as an info line.
program="$root/usr/bin/tessellon"
elf=$(readelf --file-header --program-headers --dynamic --dyn-syms --sections --wide "$program")
grep -q 'Type: *DYN' <<<"$elf" || fail "the program is no PIE"
grep -q 'GNU_RELRO' <<<"$elf" || fail "the program has no relro"
grep -qE 'BIND_NOW|FLAGS_1.* NOW' <<<"$elf" || fail "the program is not linked with bindnow"
grep -q '__stack_chk_fail' <<<"$elf" || fail "the program has no stack protector"
grep -qE '\.debug_info|\.symtab|\.comment' <<<"$elf" && fail "the packaged program is not stripped"

echo "--- desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" ||
    fail "desktop-file-validate rejects the desktop entry"
# The entry offers to open folders and nothing else: listed for photos, it would be what a
# double-click on a photo starts on a desktop without a viewer.
mime_types=$(sed -n 's/^MimeType=//p' "$root/usr/share/applications/$app_id.desktop")
[[ "$mime_types" == "inode/directory;" ]] ||
    fail "the desktop entry offers \"$mime_types\", not folders (inode/directory) alone"
echo "--- appstreamcli validate --no-net"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli rejects the metainfo"

# Info lines are allowed and listed; errors and warnings are not, nor a missing hardening feature.
echo "--- lintian"
lintian_status=0
lintian --display-info "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
cat "$work/lintian.txt"
((lintian_status == 0)) || fail "lintian ended with status $lintian_status"
grep -qE '^(E|W): ' "$work/lintian.txt" && fail "lintian reports errors or warnings"
grep -qE 'hardening-no-(relro|bindnow|pie)' "$work/lintian.txt" && fail "the program is not fully hardened"

((failures == 0)) || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package checks passed"
