#!/bin/sh
# Installs the Debian packages a job needs, if any is missing: `install-deps.sh run` or `install-deps.sh test`.
set -eu

run_packages="cmake ninja-build g++ pkg-config nlohmann-json3-dev nettle-dev libbrotli-dev brotli libgtk-3-dev
  libwebkit2gtk-4.1-dev xvfb xauth x11-utils xdotool imagemagick python3"
test_packages="$run_packages libgtest-dev chromium nodejs npm g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 wine64 osslsigncode librsvg2-bin icoutils dpkg-dev clang-14 libclang-rt-14-dev"

case "${1:-test}" in
run) wanted=$run_packages ;;
*) wanted=$test_packages ;;
esac

missing=""
refresh=""
# The Windows cross build compiles Brotli's decoder from Debian's source package, fetched with
# `apt-get source`, which needs deb-src entries beside the binary ones.
if [ "$wanted" = "$test_packages" ]; then
    if ! grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
                >/etc/apt/sources.list.d/quillmark-deb-src.sources
        else
            sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/quillmark-deb-src.list
        fi
    fi
    apt-cache showsrc brotli >/dev/null 2>&1 || refresh=yes
fi
for package in $wanted; do
    case "$package" in
    nodejs | npm) command -v "${package%js}" >/dev/null 2>&1 && continue ;;
    esac
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
if [ -n "$missing" ] || [ -n "$refresh" ]; then
    apt-get update
fi
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
