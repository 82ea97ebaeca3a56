#!/bin/sh
# Brings every Debian package that the build, the reader and the tests need.
# Runs apt-get only when something is missing; as root directly, else with sudo.
set -e
PKGS="cmake g++ make pkg-config git
liballegro4-dev allegro4-doc libfreetype-dev libbz2-dev bzip2 libopenmpt-dev libsdl2-dev
googletest libgtest-dev libgmock-dev libbenchmark-dev
xvfb x11-utils x11-xserver-utils libx11-dev libxext-dev libxtst-dev libxfixes-dev openbox wmctrl
libjpeg-turbo-progs libjpeg62-turbo-dev imagemagick lbzip2 mate-backgrounds
fonts-liberation fonts-dejavu-core fonts-terminus-otb xfonts-terminus kbd console-data
clang libclang-rt-14-dev llvm desktop-file-utils shared-mime-info python3
libsdl2-ttf-dev libgumbo-dev libxml2-dev powermanga-data
libuchardet-dev libturbojpeg0-dev libvips-dev man-db man2html-base mate-backgrounds liblqr-1-0-dev
libglib2.0-bin libicu-dev gettext locales pbzip2 libsqlite3-dev libzstd-dev
lintian dpkg-dev fakeroot
libzip-dev libvorbis-dev epubcheck chromium"
missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ -n "$missing" ]; then
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi
# The reader's languages, for trying them by hand (the tests build their own
# copies of these locales with localedef).
for l in en_US pl_PL; do
    if ! locale -a 2>/dev/null | grep -qix "$l.utf-\{0,1\}8"; then
        $SUDO localedef -i "$l" -f UTF-8 "$l.UTF-8"
    fi
done
