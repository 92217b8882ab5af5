#!/bin/sh
# Installs the Debian packages a job needs, if any is missing: `install-deps.sh run` or `install-deps.sh test`.
set -eu

run_packages="cmake ninja-build g++ pkg-config nlohmann-json3-dev nettle-dev libbrotli-dev brotli libgtk-3-dev
  libwebkit2gtk-4.1-dev xvfb xauth x11-utils xdotool imagemagick python3"
test_packages="$run_packages libgtest-dev chromium nodejs npm g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 wine64 osslsigncode softhsm2 libengine-pkcs11-openssl librsvg2-bin icoutils dpkg-dev
  clang-14 libclang-rt-14-dev clang-format-14 nsis libx11-dev"

case "${1:-test}" in
run) wanted=$run_packages ;;
*) wanted=$test_packages ;;
esac

# The one thing neither Debian nor npm serves: the .NET SDK, whose dotnet CLI restores the WebView2 SDK from NuGet
# for the Windows build. Checked before anything is installed, so a machine without it stops here.
if [ "$wanted" = "$test_packages" ] && ! command -v dotnet >/dev/null 2>&1; then
    echo "make test needs the .NET SDK (dotnet) for the WebView2 SDK's NuGet restore: install dotnet-sdk-10.0 from Microsoft's package repository (https://learn.microsoft.com/dotnet/core/install/linux-debian)" >&2
    exit 1
fi

# The page tests' runner needs the Node.js that package.json's "engines" names (Debian 12's own will do): an older
# node on the PATH does not count as installed.
node_minimum=$(sed -n 's/.*"node": *">=\([0-9.]*\)".*/\1/p' "$(dirname "$0")/../package.json")
node_is_recent() {
    node -e 'const [have, need] = process.argv.slice(1).map((v) => v.split(".").map(Number));
        const diff = have.map((part, i) => part - (need[i] || 0)).find((d) => d !== 0) || 0;
        process.exit(diff >= 0 ? 0 : 1);' "$(node --version | tr -d v)" "$node_minimum" 2>/dev/null
}

# Whether the kernel runs 32-bit x86 programs (a kernel built or started without IA-32 emulation refuses them, and
# with them Wine's 32-bit side). Asked of a 96-byte i386 ELF program written here, so that no compiler or i386
# package is needed: its one segment calls exit(42) through int 0x80; anything but status 42 means no.
runs_32_bit_programs() {
    probe_dir=$(mktemp -d) || return 1
    probe="$probe_dir/exit-42"
    {
        # ELF header: 32-bit, little-endian, an executable for the 386, entry at 0x08048054.
        printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\003\000\001\000\000\000'
        printf '\124\200\004\010\064\000\000\000\000\000\000\000\000\000\000\000\064\000\040\000\001\000'
        printf '\000\000\000\000\000\000'
        # One loadable, readable and executable segment: the whole file, at 0x08048000.
        printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010\140\000\000\000'
        printf '\140\000\000\000\005\000\000\000\000\020\000\000'
        # mov eax, 1 (exit); mov ebx, 42; int 0x80
        printf '\270\001\000\000\000\273\052\000\000\000\315\200'
    } >"$probe"
    chmod +x "$probe"
    status=0
    "$probe" 2>/dev/null || status=$?
    rm -rf "$probe_dir"
    [ "$status" -eq 42 ]
}

missing=""
refresh=""
wine32=""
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
    # Wine's 32-bit side runs the 32-bit form of the stand-in inner installer, as the product's own is; only a
    # kernel that runs 32-bit programs can start it, so elsewhere the checks run the 64-bit form without it.
    if runs_32_bit_programs; then
        if ! dpkg --print-foreign-architectures | grep -qx i386; then
            dpkg --add-architecture i386
        fi
        apt-cache show wine32:i386 >/dev/null 2>&1 || refresh=yes
        wine32="wine32:i386"
    fi
fi
for package in $wanted $wine32; do
    case "$package" in
    nodejs) node_is_recent && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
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
if [ "$wanted" = "$test_packages" ] && ! node_is_recent; then
    echo "The page tests need Node.js $node_minimum or later, but $(command -v node) is $(node --version): remove it, or put a newer node first on the PATH" >&2
    exit 1
fi
