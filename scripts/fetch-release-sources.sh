#!/usr/bin/env bash
# Fetches once what configuring the Windows build downloads, for releases made without a network:
#   fetch-release-sources.sh <folder>
# Configures a throw-away Windows build, which fetches Brotli's sources (`apt-get source brotli`) and restores
# the WebView2 SDK (NuGet), and keeps both in <folder>. `QUILLMARK_RELEASE_SOURCES=<folder> make release ...`
# then copies them into each clean build, whose configuring finds them there and fetches nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() { echo "fetch-release-sources: $*" >&2; exit 1; }
[[ $# -eq 1 && -n "$1" ]] || { echo "usage: $0 <folder>" >&2; exit 2; }
folder="$(realpath -m "$1")"

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >"$tree/configure.log" 2>&1 ||
    { cat "$tree/configure.log" >&2; fail "configuring failed"; }
# The restore's own project and its record name this throw-away tree: only the package is kept.
[[ -d "$tree/brotli-source" && -d "$tree/nuget/microsoft.web.webview2" ]] ||
    fail "configuring fetched no Brotli sources or WebView2 SDK into $tree"
rm -rf "$folder"
mkdir -p "$folder/nuget"
cp -a "$tree/brotli-source" "$folder/"
cp -a "$tree/nuget/microsoft.web.webview2" "$folder/nuget/"
echo "sources for an offline release in $folder: QUILLMARK_RELEASE_SOURCES=$folder make release PAYLOAD=..."
