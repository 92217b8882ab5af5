#!/usr/bin/env bash
# Release checks of the Windows setup program, after tests/wine/run.sh has cross-built it in build/windows:
#   1. a second clean build in another folder gives a byte-identical unsigned executable (no time stamp or
#      build path inside);
#   2. scripts/sign-release.sh signs it with a throw-away test certificate, osslsigncode verifies the signature
#      against that certificate's authority, and a changed byte breaks it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
target="${QUILLMARK_RELEASE_TARGET:-quillmark-setup-exe}"
name="${QUILLMARK_RELEASE_FILE:-Quillmark Setup.exe}"
first="build/windows/bin/$name"
say() { printf '== %s\n' "$*"; }
fail() { echo "tests/release: $*" >&2; exit 1; }

[[ -f "$first" ]] || fail "$first is missing: run tests/wine/run.sh first"

# ---- 1. Reproducible ----------------------------------------------------------------------------------------
second_tree="$root/build/windows-second"
rm -rf "$second_tree"
say "second clean build of $name in build/windows-second"
cmake -S . -B "$second_tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$second_tree" --target "$target" >/dev/null
second="$second_tree/bin/$name"
if ! cmp -s "$first" "$second"; then
    cmp -l "$first" "$second" | head -5 >&2
    fail "two clean builds differ"
fi
for tree in "$root/build/windows" "$second_tree" "$root"; do
    if grep -qaF "$tree" "$first"; then fail "$name holds the build path $tree"; fi
done
say "identical: $(stat -c %s "$first") bytes, sha256 $(sha256sum "$first" | cut -c1-16)…"

# ---- 2. Signed ----------------------------------------------------------------------------------------------
keys="$(mktemp -d)"
trap 'rm -rf "$keys"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillmark Test Authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$keys/authority.key" -out "$keys/authority.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Quillmark Test Signer" \
    -keyout "$keys/signer.key" -out "$keys/signer.csr" 2>/dev/null
printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$keys/signer.ext"
openssl x509 -req -in "$keys/signer.csr" -CA "$keys/authority.pem" -CAkey "$keys/authority.key" \
    -CAcreateserial -days 2 -extfile "$keys/signer.ext" -out "$keys/signer.pem" 2>/dev/null

signed="build/windows/release/$name"
mkdir -p build/windows/release
QUILLMARK_SIGN_CERT="$keys/signer.pem" QUILLMARK_SIGN_KEY="$keys/signer.key" \
    scripts/sign-release.sh "$first" "$signed"
osslsigncode verify -CAfile "$keys/authority.pem" -in "$signed" >"$keys/verify.log" 2>&1 ||
    { cat "$keys/verify.log" >&2; fail "the signature of $signed does not verify"; }

# A changed byte in the signed image must break the signature.
tampered="$keys/tampered.exe"
cp "$signed" "$tampered"
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[4096] ^= 0xFF; open(sys.argv[1], "wb").write(d)' "$tampered"
if osslsigncode verify -CAfile "$keys/authority.pem" -in "$tampered" >/dev/null 2>&1; then
    fail "a tampered copy still verifies"
fi
say "signed $signed and verified it against the test authority; a tampered copy is refused"
