#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Tessellon, when any is missing;
# with "--run", only those needed to build and run it.
set -euo pipefail

# What building and running the program needs.
packages=(
    g++ make cmake pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    fonts-dejavu-core
    qt6-translations-l10n
    libjpeg62-turbo-dev libexif-dev
)
# The tests also need two browsers, an exFAT card through FUSE, the XFS tools (a power cut on a
# disk image), FAT32 and NTFS cards through FUSE (fusefat, ntfs-3g), the FUSE library the tests'
# own slow and dead mounts are built with (libfuse3-dev, LGPL, test-only), an X server driven by keys, a screen reader's view of it (AT-SPI on a private
# D-Bus), a window asked to close as a window manager asks (libxcb1-dev), a desktop entry
# launched as file managers launch it (gio, libglib2.0-bin), the desktop's own opener
# (xdg-utils), the locales users run, the Debian package tools, Qt's platform headers (input
# queued as a platform does), the tools the web-copy bench compares with, and the editors the
# web-copy tests change photos and copies with as users do (ImageMagick, exiftool, jpegtran);
# "--run" leaves these out.
if [ "${1:-}" != "--run" ]; then
    packages+=(
        chromium firefox-esr
        exfatprogs exfat-fuse fuse3 libfuse3-dev fusefat dosfstools ntfs-3g
        xvfb xauth xdotool x11-utils libxcb1-dev libglib2.0-bin xdg-utils
        dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
        dpkg-dev locales
        librsvg2-bin lintian appstream desktop-file-utils
        xfsprogs
        qt6-base-private-dev
        libvips-tools imagemagick
        libimage-exiftool-perl libjpeg-turbo-progs
    )
    # The tests run the file list under these locales as well as C.UTF-8.
    locales=(ru_RU.UTF-8 en_US.UTF-8)
else
    locales=()
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# localedef writes into the locale archive, which every program reads; a locale already there
# is left alone.
for locale in ${locales[@]+"${locales[@]}"}; do
    if ! locale -a 2>/dev/null | grep -qix "${locale/UTF-8/utf8}"; then
        echo "Generating locale $locale"
        $sudo localedef -i "${locale%%.*}" -c -f UTF-8 -A /usr/share/locale/locale.alias "$locale"
    fi
done
