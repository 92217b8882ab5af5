#!/usr/bin/env bash
# Builds the Windows release of Quillmark Setup around an inner installer:  release.sh <inner-installer.exe>
# (`make release PAYLOAD=...`). In order:
#   1. two clean cross builds of the program with that payload, in two folders, which must give the same bytes
#      and hold no build path;
#   2. strips both programs with a fixed time stamp (scripts/strip-release.sh: SOURCE_DATE_EPOCH, else the
#      commit's time), which must give the same bytes, and checks that the program holds the payload's bytes;
#   3. writes the third-party notices of everything linked into it (scripts/third_party_notices.py);
#   4. signs it when QUILLMARK_SIGN_CERT is set (scripts/sign-release.sh lists every variable) and verifies the
#      signature and its time stamp (against QUILLMARK_VERIFY_CA and QUILLMARK_TIMESTAMP_CA when set, else the
#      system's authorities);
#   5. leaves in <release dir>/quillmark-setup-<version>/ only the program, its SHA-256 and the notices, and
#      prints the SHA-256 of the program, of the program before signing and of the payload.
# Before it builds, it signs a small test program with the same set-up, so that a wrong file, PIN, key label,
# certificate or time-stamping service fails in seconds rather than after the two builds.
# The release dir is QUILLMARK_RELEASE_DIR, by default build/release. Configuring each build fetches Brotli's
# sources and the WebView2 SDK, unless QUILLMARK_RELEASE_SOURCES names a folder that holds them
# (scripts/fetch-release-sources.sh fills one), which is copied into each build: then no network is needed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() { echo "release: $*" >&2; exit 1; }
say() { printf '== %s\n' "$*"; }

[[ $# -eq 1 && -n "$1" ]] || fail "usage: make release PAYLOAD=<inner installer .exe>  (or scripts/release.sh <file>)"
[[ -f "$1" ]] || fail "the inner installer $1 does not exist or is not a file"
[[ -s "$1" ]] || fail "the inner installer $1 is empty"
payload="$(realpath "$1")"
release_dir="$(realpath -m "${QUILLMARK_RELEASE_DIR:-$root/build/release}")"
name="Quillmark Setup.exe"
sources="${QUILLMARK_RELEASE_SOURCES:-}"
if [[ -n "$sources" ]]; then
    [[ -d "$sources/brotli-source" && -d "$sources/nuget" ]] ||
        fail "QUILLMARK_RELEASE_SOURCES=$sources holds no sources (scripts/fetch-release-sources.sh fetches them)"
fi
strip=x86_64-w64-mingw32-strip
for tool in cmake ninja x86_64-w64-mingw32-g++-posix "$strip" osslsigncode python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (sh scripts/install-deps.sh test installs it)"
done

# ---- 0. The signing set-up works ---------------------------------------------------------------------------
mkdir -p "$release_dir"
if [[ -n "${QUILLMARK_SIGN_CERT:-}" ]]; then
    say "checking the signing set-up on a test program"
    trial="$release_dir/signing-trial"
    rm -rf "$trial"
    mkdir -p "$trial"
    printf 'int main() { return 0; }\n' | x86_64-w64-mingw32-g++-posix -x c++ - -o "$trial/trial.exe"
    "$root/scripts/sign-release.sh" "$trial/trial.exe" "$trial/trial-signed.exe" ||
        fail "the signing set-up does not work (above); nothing was built"
    rm -rf "$trial"
fi

# ---- 1. Two clean builds, the same bytes -------------------------------------------------------------------
build() {
    local tree="$1"
    rm -rf "$tree"
    say "clean build in $tree"
    if [[ -n "$sources" ]]; then
        mkdir -p "$tree"
        cp -a "$sources/brotli-source" "$sources/nuget" "$tree/"
    fi
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_PAYLOAD="$payload" >"$tree.log" 2>&1 ||
        { cat "$tree.log" >&2; fail "the build in $tree could not be configured"; }
    cmake --build "$tree" --target quillmark-setup-exe >>"$tree.log" 2>&1 ||
        { tail -n 40 "$tree.log" >&2; fail "the build in $tree failed (its log: $tree.log)"; }
}
first="$release_dir/build-1"
second="$release_dir/build-2"
build "$first"
build "$second"
if ! cmp -s "$first/bin/$name" "$second/bin/$name"; then
    # The first differing bytes; head ending the listing early is no failure of its own.
    cmp -l "$first/bin/$name" "$second/bin/$name" | head -5 >&2 || true
    fail "two clean builds gave different programs"
fi
for path in "$first" "$second" "$root"; do
    if grep -qaF "$path" "$first/bin/$name"; then fail "the program holds the build path $path"; fi
done

# ---- 2. Stripped, holding the payload ----------------------------------------------------------------------
stripped="$release_dir/stripped.exe"
"$root/scripts/strip-release.sh" "$first/bin/$name" "$stripped"
"$root/scripts/strip-release.sh" "$second/bin/$name" "$release_dir/stripped-2.exe"
cmp -s "$stripped" "$release_dir/stripped-2.exe" || fail "the two builds' stripped programs differ"
rm -f "$release_dir/stripped-2.exe"
unsigned_sha256="$(sha256sum "$stripped" | cut -d' ' -f1)"
python3 "$root/scripts/embedded_payload.py" "$first/bin/$name" "$stripped" "$payload" ||
    fail "the program does not hold the payload's bytes"

# ---- 3. Third-party notices --------------------------------------------------------------------------------
notices="$release_dir/THIRD-PARTY-NOTICES.txt"
python3 "$root/scripts/third_party_notices.py" "$first" \
    "$first/installer/shell/webview2/quillmark-setup-exe.map" quillmark-setup-exe "$notices"

# ---- 4. Signed and verified --------------------------------------------------------------------------------
signed="$release_dir/signed.exe"
if [[ -n "${QUILLMARK_SIGN_CERT:-}" ]]; then
    "$root/scripts/sign-release.sh" "$stripped" "$signed" || fail "the program could not be signed (above)"
    if [[ -n "${QUILLMARK_SIGN_TIMESTAMP_URL:-}" ]]; then
        say "signed; the signature and its time stamp verify"
    else
        say "signed WITHOUT A TIME STAMP (QUILLMARK_SIGN_TIMESTAMP_URL is not set); the signature verifies"
    fi
else
    cp "$stripped" "$signed"
    say "NOT SIGNED: QUILLMARK_SIGN_CERT is not set (scripts/sign-release.sh lists the signing variables)"
fi

# ---- 5. The folder to publish ------------------------------------------------------------------------------
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$first/CMakeCache.txt")"
out="$release_dir/quillmark-setup-$version"
rm -rf "$out"
mkdir -p "$out"
mv "$signed" "$out/$name"
mv "$notices" "$out/THIRD-PARTY-NOTICES.txt"
(cd "$out" && sha256sum "$name" >"$name.sha256")
rm -f "$stripped"
say "release in $out"
echo "program  $(cut -d' ' -f1 "$out/$name.sha256")  $name ($(stat -c %s "$out/$name") bytes)"
echo "unsigned $unsigned_sha256  $name before signing (the same in every release of this commit and payload)"
echo "payload  $(sha256sum "$payload" | cut -d' ' -f1)  $payload ($(stat -c %s "$payload") bytes)"
