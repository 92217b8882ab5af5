#!/bin/sh
# Installs the Debian packages a job needs, if any is missing: `install-deps.sh run` or `install-deps.sh test`.
set -eu

run_packages="cmake ninja-build g++ pkg-config nlohmann-json3-dev libbrotli-dev brotli libgtk-3-dev
  libwebkit2gtk-4.1-dev xvfb xauth x11-utils xdotool imagemagick python3"
test_packages="$run_packages libgtest-dev chromium nodejs npm g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 wine64 librsvg2-bin icoutils"

case "${1:-test}" in
run) wanted=$run_packages ;;
*) wanted=$test_packages ;;
esac

missing=""
for package in $wanted; do
    case "$package" in
    nodejs | npm) command -v "${package%js}" >/dev/null 2>&1 && continue ;;
    esac
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
