#!/bin/sh
# Installs what building, running and testing Tessaro need on Debian 12, then
# configures and builds into build/: everything, or only the TARGETs named.
# Run as root (or with sudo available).
# Usage: setup.sh [TARGET...]
set -eu
cd "$(dirname "$0")/.."

packages="cmake g++ make qtbase5-dev libqt5opengl5-dev libfast-float-dev \
    xvfb xauth libgl1-mesa-dri xdotool inotify-tools bash-completion zsh fish libegl-dev libegl-mesa0 bubblewrap x11-apps imagemagick locales desktop-file-utils libx11-dev \
    fonts-dejavu-core librsvg2-bin man-db groff-base pkg-config appstream dpkg-dev file lintian \
    debhelper devscripts autopkgtest locales-all bindfs strace"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi

# The number tests read in a comma-decimal locale to show it changes nothing.
if ! locale -a | grep -qix 'de_DE\.utf-\?8'; then
    $sudo sed -i 's/^# *de_DE\.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    $sudo locale-gen
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$#" -gt 0 ]; then set -- --target "$@"; fi
cmake --build build -j "$(nproc)" "$@"
