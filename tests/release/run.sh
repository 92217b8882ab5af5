#!/usr/bin/env bash
# Release checks of the Windows setup program, after tests/wine/run.sh (whose Wine prefix, build/wine-prefix,
# stages and runs the payload here). A product's own inner installer is played by the stand-in NSIS installer
# that the Windows build made (build/windows/bin/quillmark-installer.exe).
#   1. A payload file that is missing, empty or no Windows executable is refused when the build is configured,
#      and one emptied after configuring is refused when it is built, each with a message naming it.
#   2. `make release`'s script with that payload, signed with a key held in a SoftHSM 2 token: two clean builds
#      give the same bytes (the script checks it), the folder holds only the program, its SHA-256 and the
#      notices; the program is stripped and signed, the signature verifies against the test authority and a
#      changed byte breaks it.
#   3. The program embeds exactly the payload's bytes; the check that says so refuses a payload one byte off.
#   4. The same payload, built into quillmark-bridge.exe of the release's tree and installed under Wine, is
#      staged byte for byte (a hard link taken while the file exists keeps its bytes after it is removed) and
#      installs.
#   5. The stand-in NSIS installer made again in both of the release's clean trees has the same bytes.
#   6. Signing with a key file whose password is in a file: verified, a changed byte refused.
#   7. The notices name what is linked in (Brotli, nlohmann-json, the mingw-w64 runtime and winpthreads, GCC's
#      runtime); a linked file that no known licence covers stops the notices.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
say() { printf '== %s\n' "$*"; }
. "$root/tests/release/test_token.sh"
fail() { echo "tests/release: $*" >&2; exit 1; }
# Whether the log file $1 says $2, whatever the lines it was wrapped in (CMake wraps its messages).
said() { tr -s ' \n' '  ' <"$1" | grep -qF "$2"; }
name="Quillmark Setup.exe"
[[ -d build/wine-prefix/drive_c ]] || fail "build/wine-prefix is missing: run tests/wine/run.sh first"
standin="$root/build/windows/bin/quillmark-installer.exe"
[[ -f "$standin" ]] || fail "$standin is missing: run tests/wine/run.sh first"

work="$root/build/release-test"
rm -rf "$work"
mkdir -p "$work"
keys="$(mktemp -d)"
trap 'rm -rf "$keys"' EXIT
payload="$work/Product Installer.exe"
cp "$standin" "$payload"

# ---- 1. Refused payloads -----------------------------------------------------------------------------------
: >"$work/empty.exe"
cp tests/release/staging_check.py "$work/not-a-program.exe"
configure() {
    cmake -S . -B "$work/refused" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_PAYLOAD="$1" >"$work/refused.log" 2>&1
}
while IFS='|' read -r file expected; do
    rm -rf "$work/refused"
    if configure "$file"; then fail "a build with the payload $file was configured"; fi
    said "$work/refused.log" "$expected" || { cat "$work/refused.log" >&2; fail "no message \"$expected\""; }
    say "refused when configured: $expected"
done <<EOF
$work/missing.exe|The inner installer $work/missing.exe (QUILLMARK_PAYLOAD) does not exist or is not a file
$work/empty.exe|The inner installer $work/empty.exe (QUILLMARK_PAYLOAD) is empty
$work/not-a-program.exe|The inner installer $work/not-a-program.exe (QUILLMARK_PAYLOAD) is not a Windows executable
EOF
if scripts/release.sh "$work/missing.exe" 2>"$work/refused.log"; then fail "release.sh took a missing payload"; fi
grep -qF "the inner installer $work/missing.exe does not exist" "$work/refused.log" ||
    fail "release.sh's refusal does not name the missing payload: $(cat "$work/refused.log")"

# ---- 2. The release, signed in a token ---------------------------------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillmark Test Authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$keys/authority.key" -out "$keys/authority.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Quillmark Test Signer" \
    -keyout "$keys/signer.key" -out "$keys/signer.csr" 2>/dev/null
printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$keys/signer.ext"
openssl x509 -req -in "$keys/signer.csr" -CA "$keys/authority.pem" -CAkey "$keys/authority.key" \
    -CAcreateserial -days 2 -extfile "$keys/signer.ext" -out "$keys/signer.pem" 2>/dev/null

# A software token holding the signer's key, as a hardware token would.
test_token "$keys" "Quillmark test" "$keys/signer.key"

release_dir="$work/release"
QUILLMARK_RELEASE_DIR="$release_dir" QUILLMARK_VERIFY_CA="$keys/authority.pem" \
    QUILLMARK_SIGN_CERT="$keys/signer.pem" QUILLMARK_SIGN_KEY="pkcs11:token=Quillmark%20test;object=signer;type=private" \
    QUILLMARK_SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so QUILLMARK_SIGN_PASSWORD=2468 \
    QUILLMARK_SIGN_URL=https://quillmark.invalid scripts/release.sh "$payload" | tee "$work/release.log"
version="$(sed -n 's/^project(\w* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
out="$release_dir/quillmark-setup-$version"
listing="$(cd "$out" && ls -A | sort | tr '\n' '|')"
[[ "$listing" == "$name|$name.sha256|THIRD-PARTY-NOTICES.txt|" ]] || fail "the release folder holds: $listing"
(cd "$out" && sha256sum --quiet -c "$name.sha256") || fail "the SHA-256 file does not match the program"
grep -qF "payload  $(sha256sum "$payload" | cut -d' ' -f1)" "$work/release.log" || fail "the payload's SHA-256 was not printed"
signed="$out/$name"
if x86_64-w64-mingw32-objdump -h "$signed" | grep -q '\.debug_'; then fail "the released program has debug sections"; fi
[[ -z "$(x86_64-w64-mingw32-nm "$signed" 2>/dev/null)" ]] || fail "the released program has a symbol table"
osslsigncode verify -CAfile "$keys/authority.pem" -in "$signed" >"$keys/verify.log" 2>&1 ||
    { cat "$keys/verify.log" >&2; fail "the release's signature does not verify"; }
grep -q "Signer's certificate:" "$keys/verify.log" && grep -q "Quillmark Test Signer" "$keys/verify.log" ||
    fail "the release is not signed by the test signer"
tampered="$keys/tampered.exe"
flip() { python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[4096] ^= 0xFF; open(sys.argv[2], "wb").write(d)' "$1" "$2"; }
flip "$signed" "$tampered"
if osslsigncode verify -CAfile "$keys/authority.pem" -in "$tampered" >/dev/null 2>&1; then
    fail "a tampered copy of the release still verifies"
fi
say "the release holds only the stripped program signed in the token, its SHA-256 and the notices; a tampered copy is refused"

# A payload emptied after the build was configured is refused when it is built.
cp "$payload" "$work/emptied.exe"
cmake -S . -B "$release_dir/build-1" -DQUILLMARK_PAYLOAD="$work/emptied.exe" >/dev/null
: >"$work/emptied.exe"
if cmake --build "$release_dir/build-1" --target payload_file >"$work/refused.log" 2>&1; then
    fail "an emptied payload was built"
fi
said "$work/refused.log" "The inner installer $work/emptied.exe (QUILLMARK_PAYLOAD) is empty" ||
    { cat "$work/refused.log" >&2; fail "the build's refusal of an emptied payload does not say so"; }
say "refused when built: a payload emptied after configuring"
cmake -S . -B "$release_dir/build-1" -DQUILLMARK_PAYLOAD="$payload" >/dev/null

# ---- 3. Embedded exactly -----------------------------------------------------------------------------------
program="$release_dir/build-1/bin/$name"
python3 scripts/embedded_payload.py "$program" "$signed" "$payload" || fail "the release does not embed the payload"
flip "$payload" "$work/one-byte-off.exe"
if python3 scripts/embedded_payload.py "$program" "$signed" "$work/one-byte-off.exe" 2>/dev/null; then
    fail "the embedded-payload check took a payload one byte off"
fi
say "the program embeds exactly the payload's $(stat -c %s "$payload") bytes; one byte off is refused"

# ---- 4. Staged byte for byte under Wine --------------------------------------------------------------------
cmake --build "$release_dir/build-1" --target quillmark-bridge >/dev/null
(
    # The environment of tests/wine/run.sh's prefix, and a wineserver of this run's own, ended with it.
    export WINEPREFIX="$root/build/wine-prefix" WINEARCH=win64 WINEDEBUG=-all HOME="$root/build/wine-home"
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winebrowser.exe=d;tasklist.exe=n"
    unset DISPLAY WAYLAND_DISPLAY
    wineserver="${WINESERVER:-/usr/lib/wine/wineserver}"
    trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
    python3 tests/release/staging_check.py "$release_dir/build-1/bin/quillmark-bridge.exe" "$payload" \
        "$work/staged.exe"
)

# ---- 5. The stand-in installer, made again ------------------------------------------------------------------
# In the architecture build/windows was configured with.
arch="$(sed -n 's/^QUILLMARK_STANDIN_INSTALLER_FORM:INTERNAL=//p' build/windows/CMakeCache.txt)"
for tree in "$release_dir/build-1" "$release_dir/build-2"; do
    cmake "$tree" -DQUILLMARK_STANDIN_INSTALLER_ARCH="${arch:?build/windows records no stand-in installer form}" >/dev/null
    cmake --build "$tree" --target standin-installer >/dev/null
    cmp -s "$tree/bin/quillmark-installer.exe" "$standin" ||
        fail "the stand-in installer made in $tree differs from $standin"
done
say "the stand-in NSIS installer made in three trees has the same $(stat -c %s "$standin") bytes"

# ---- 6. Signed with a key file -----------------------------------------------------------------------------
printf 'a password of the test key\n' >"$keys/password.txt"
openssl pkcs8 -topk8 -in "$keys/signer.key" -out "$keys/signer-encrypted.key" -passout file:"$keys/password.txt"
QUILLMARK_SIGN_CERT="$keys/signer.pem" QUILLMARK_SIGN_KEY="$keys/signer-encrypted.key" \
    QUILLMARK_SIGN_PASSWORD_FILE="$keys/password.txt" QUILLMARK_VERIFY_CA="$keys/authority.pem" \
    scripts/sign-release.sh "$program" "$keys/file-signed.exe"
osslsigncode verify -CAfile "$keys/authority.pem" -in "$keys/file-signed.exe" >"$keys/verify.log" 2>&1 ||
    { cat "$keys/verify.log" >&2; fail "the signature made with the key file does not verify"; }
flip "$keys/file-signed.exe" "$tampered"
if osslsigncode verify -CAfile "$keys/authority.pem" -in "$tampered" >/dev/null 2>&1; then
    fail "a tampered copy signed with the key file still verifies"
fi
say "signed with a password-protected key file and verified; a tampered copy is refused"

# ---- 7. Notices --------------------------------------------------------------------------------------------
notices="$out/THIRD-PARTY-NOTICES.txt"
for component in "Brotli decoder" "nlohmann-json3-dev" "mingw-w64-x86-64-dev" "g++-mingw-w64-x86-64-posix" \
    "Microsoft WebView2 SDK" "GCC RUNTIME LIBRARY EXCEPTION" "winpthreads"; do
    grep -qiF "$component" "$notices" || fail "the notices do not cover $component"
done
sed 's|^LOAD .*crt2\.o$|LOAD /usr/local/lib/crt-of-unknown-origin.o|' \
    "$release_dir/build-1/installer/shell/webview2/quillmark-setup-exe.map" >"$work/unknown.map"
if python3 scripts/third_party_notices.py "$release_dir/build-1" "$work/unknown.map" quillmark-setup-exe \
    "$work/notices.txt" 2>"$work/refused.log"; then
    fail "notices were written for a program linked with a file of unknown licence"
fi
grep -qF "/usr/local/lib/crt-of-unknown-origin.o" "$work/refused.log" || fail "the refusal does not name the file"
say "the notices cover what is linked in; a linked file of unknown licence stops them"
bash tests/release/shipping_checks.sh "$release_dir" # the same bytes every time; the signing set-up checked
