#!/usr/bin/env bash
# Reproducibility and signing checks of the release scripts:  shipping_checks.sh <release dir>
# <release dir> is where scripts/release.sh made a signed release of this checkout (tests/release/run.sh's):
# it holds build-1, build-2 and quillmark-setup-<version>/. SOURCE_DATE_EPOCH, if set, is the one it was made with.
#   1. The strip step gives the same bytes when run a second apart, with the time stamp SOURCE_DATE_EPOCH or,
#      unset, the commit's time (read back with objdump); a time the header cannot hold is refused.
#   2. The released program, its signature removed, equals the second build's program stripped again now: a
#      later release of the same commit and payload ships the same unsigned bytes.
#   3. Time stamps from a local RFC 3161 service: verified against the service's authority; refused, and no
#      signed file left, against an unrelated authority or the system's, or when the signature carries none.
#   4. A signing set-up that cannot work (a wrong PIN or key label, no module, a certificate of another key, a
#      key file inside the checkout, a time stamp of an unknown authority) stops the release before it builds.
#   5. A second release of the same payload, from sources fetched beforehand and without a network, signed in
#      a token, in a folder whose path sorts on the other side of /usr from the first one's: without their
#      signatures, its program and the first release's are the same bytes.
#   6. An unsigned release ships the stripped program: the first release's bytes without their signature. Two
#      builds that give different programs stop a release at their comparison.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
say() { printf '== %s\n' "$*"; }
. "$root/tests/release/test_token.sh"
fail() { echo "tests/release/shipping_checks: $*" >&2; exit 1; }
[[ $# -eq 1 && -d "$1/build-2" ]] || fail "usage: $0 <release dir holding build-1, build-2 and the release>"
release_dir="$(realpath "$1")"
name="Quillmark Setup.exe"
released="$(ls -d "$release_dir"/quillmark-setup-*/)$name"
program="$release_dir/build-2/bin/$name"
[[ -f "$released" && -f "$program" ]] || fail "no signed release and second build in $release_dir"

work="$(mktemp -d)"
inside="$(mktemp -d -p "$root/build")"
# The second release is built in a folder whose path sorts on the other side of the toolchain's (/usr) from the
# first one's: the linker orders pieces of the program by the paths of the files they come from.
if [[ "$(realpath "$release_dir")" < /usr ]]; then elsewhere="$(mktemp -d -p /var/tmp)"; else elsewhere="$(mktemp -d -p /tmp)"; fi
server=""
trap '[[ -n "$server" ]] && kill "$server" 2>/dev/null; rm -rf "$work" "$inside" "$elsewhere"' EXIT

# ---- 1. The strip step, a second apart ---------------------------------------------------------------------
# The header's time stamp as objdump reads it, in seconds.
header_time() {
    TZ=UTC date -d "$(TZ=UTC x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Time\/Date[[:space:]]*//p')" +%s
}
commit_time="$(git log -1 --format=%ct)"
while IFS='|' read -r epoch expected; do
    SOURCE_DATE_EPOCH="$epoch" scripts/strip-release.sh "$program" "$work/first.exe"
    sleep 1.1
    SOURCE_DATE_EPOCH="$epoch" scripts/strip-release.sh "$program" "$work/second.exe"
    cmp "$work/first.exe" "$work/second.exe" || fail "two strips a second apart differ (SOURCE_DATE_EPOCH=$epoch)"
    [[ "$(header_time "$work/first.exe")" == "$expected" ]] ||
        fail "the stripped program's time stamp is $(header_time "$work/first.exe"), not $expected"
    say "two strips a second apart are the same, stamped $expected (SOURCE_DATE_EPOCH=${epoch:-unset})"
done <<EOF
|$commit_time
1700000000|1700000000
EOF
if SOURCE_DATE_EPOCH=4294967296 scripts/strip-release.sh "$program" "$work/first.exe" 2>/dev/null; then
    fail "a SOURCE_DATE_EPOCH past the header's 32 bits was taken"
fi

# ---- 2. A later release, the same unsigned bytes -----------------------------------------------------------
osslsigncode remove-signature -in "$released" -out "$work/released-unsigned.exe" >/dev/null
scripts/strip-release.sh "$program" "$work/stripped-now.exe"
cmp "$work/released-unsigned.exe" "$work/stripped-now.exe" ||
    fail "the release without its signature differs from the second build stripped again"
say "the release without its signature is the second build stripped again now"

# ---- Keys: a code-signing authority and signer, a time-stamping authority and service, an unrelated CA ------
authority() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
        -keyout "$work/$1.key" -out "$work/$1.pem" 2>/dev/null
}
issue() { # issue <name> <subject> <authority> <extended key usage>
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$2" -keyout "$work/$1.key" -out "$work/$1.csr" 2>/dev/null
    printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$4" >"$work/$1.ext"
    openssl x509 -req -in "$work/$1.csr" -CA "$work/$3.pem" -CAkey "$work/$3.key" -CAcreateserial -days 2 \
        -extfile "$work/$1.ext" -out "$work/$1.pem" 2>/dev/null
}
authority code-authority "Quillmark Shipping Test Authority"
issue signer "Quillmark Shipping Test Signer" code-authority codeSigning
issue other-signer "Another Signer" code-authority codeSigning
authority tsa-authority "Quillmark Test Time-Stamping Authority"
issue tsa "Quillmark Test Time-Stamping Service" tsa-authority critical,timeStamping
authority unrelated "An Unrelated Authority"

mkdir -p "$work/tsa"
python3 tests/release/timestamp_authority.py "$work/tsa.pem" "$work/tsa.key" "$work/tsa" "$work/tsa/port" &
server=$!
for _ in $(seq 100); do [[ -s "$work/tsa/port" ]] && break; sleep 0.1; done
[[ -s "$work/tsa/port" ]] || fail "the local time-stamping service did not start"
timestamp_url="http://127.0.0.1:$(cat "$work/tsa/port")"

# The signer's key in a SoftHSM 2 token.
test_token "$work" "Shipping test" "$work/signer.key"
signing=(QUILLMARK_SIGN_CERT="$work/signer.pem" QUILLMARK_VERIFY_CA="$work/code-authority.pem"
    QUILLMARK_SIGN_KEY="pkcs11:token=Shipping%20test;object=signer;type=private"
    QUILLMARK_SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so QUILLMARK_SIGN_PASSWORD=2468)

# ---- 3. Time stamps, verified against the service's authority only -----------------------------------------
while IFS='|' read -r timestamp_ca expected; do
    rm -f "$work/stamped.exe"
    if env "${signing[@]}" QUILLMARK_SIGN_TIMESTAMP_URL="$timestamp_url" QUILLMARK_TIMESTAMP_CA="$timestamp_ca" \
        scripts/sign-release.sh "$work/stripped-now.exe" "$work/stamped.exe" >"$work/sign.log" 2>&1; then
        [[ "$expected" == ok ]] || fail "a time stamp checked against ${timestamp_ca:-the system} was taken"
        osslsigncode verify -CAfile "$work/code-authority.pem" -TSA-CAfile "$work/tsa-authority.pem" \
            -in "$work/stamped.exe" >"$work/verify.log" 2>&1 || fail "the time-stamped program does not verify"
        grep -qx 'Timestamp Server Signature verification: ok' "$work/verify.log" ||
            fail "the signed program carries no time stamp that verifies"
    else
        [[ "$expected" == refused ]] || { cat "$work/sign.log" >&2; fail "signing with a good time stamp failed"; }
        grep -qF "Timestamp Server Signature verification: failed" "$work/sign.log" ||
            { cat "$work/sign.log" >&2; fail "the refusal does not name the failed time stamp"; }
        [[ ! -e "$work/stamped.exe" ]] || fail "a program whose time stamp failed was left signed"
    fi
    say "a time stamp checked against ${timestamp_ca:-the system authorities}: $expected"
done <<EOF
$work/tsa-authority.pem|ok
$work/unrelated.pem|refused
|refused
EOF
# A signing that asked for a time stamp and came back without one is refused, though its signature verifies:
# here osslsigncode runs without the service it was given, as a signing tool that drops it would.
mkdir -p "$work/drops-service"
cat >"$work/drops-service/osslsigncode" <<EOF
#!/usr/bin/env bash
arguments=()
while ((\$#)); do
    if [[ "\$1" == -ts ]]; then shift 2; else arguments+=("\$1"); shift; fi
done
exec $(command -v osslsigncode) "\${arguments[@]}"
EOF
chmod +x "$work/drops-service/osslsigncode"
rm -f "$work/stamped.exe"
if env "${signing[@]}" QUILLMARK_SIGN_TIMESTAMP_URL="$timestamp_url" QUILLMARK_TIMESTAMP_CA="$work/tsa-authority.pem" \
    PATH="$work/drops-service:$PATH" scripts/sign-release.sh "$work/stripped-now.exe" "$work/stamped.exe" \
    >"$work/sign.log" 2>&1; then
    fail "a signing that asked for a time stamp was taken without one"
fi
grep -qF "it carries no time stamp that verifies" "$work/sign.log" ||
    { cat "$work/sign.log" >&2; fail "the refusal does not say the time stamp is missing"; }
[[ ! -e "$work/stamped.exe" ]] || fail "a program signed without its time stamp was left"
say "a signing that asked for a time stamp and carries none: refused"

# ---- 4. A broken signing set-up stops the release before it builds ---------------------------------------
# The payload is no program: should the set-up wrongly pass, the build refuses it at once instead of building.
printf 'not a program\n' >"$work/payload.exe"
cp "$work/signer.key" "$inside/signer.key"
while IFS='|' read -r case setting expected; do
    rm -rf "$work/release"
    if env "${signing[@]}" QUILLMARK_RELEASE_DIR="$work/release" $setting \
        scripts/release.sh "$work/payload.exe" >"$work/release.log" 2>&1; then
        fail "$case: the release went ahead"
    fi
    grep -qF "$expected" "$work/release.log" || { cat "$work/release.log" >&2; fail "$case: no \"$expected\""; }
    grep -qF "nothing was built" "$work/release.log" && ! grep -q "clean build" "$work/release.log" &&
        [[ ! -e "$work/release/build-1" ]] || { cat "$work/release.log" >&2; fail "$case: a build was started"; }
    say "stopped before building: $case"
done <<EOF
a wrong PIN|QUILLMARK_SIGN_PASSWORD=1111|osslsigncode could not sign
a wrong key label|QUILLMARK_SIGN_KEY=pkcs11:token=Shipping%20test;object=nobody;type=private|osslsigncode could not sign
no module|QUILLMARK_SIGN_PKCS11_MODULE=$work/missing.so|QUILLMARK_SIGN_PKCS11_MODULE names $work/missing.so
a certificate of another key|QUILLMARK_SIGN_CERT=$work/other-signer.pem|osslsigncode could not sign
a key file in the checkout|QUILLMARK_SIGN_KEY=$inside/signer.key|inside the checkout
a time stamp of an unknown authority|QUILLMARK_SIGN_TIMESTAMP_URL=$timestamp_url QUILLMARK_TIMESTAMP_CA=$work/unrelated.pem|Timestamp Server Signature verification: failed
EOF

# ---- 5. A second release, without a network, the same unsigned bytes ---------------------------------------
# Its sources fetched beforehand, the release runs in a network namespace of its own, which has no way out, and
# signs in the token (a time-stamping service is out of its reach).
payload="$(sed -n 's/^QUILLMARK_PAYLOAD:FILEPATH=//p' "$release_dir/build-2/CMakeCache.txt")"
scripts/fetch-release-sources.sh "$work/sources" >/dev/null
env "${signing[@]}" QUILLMARK_RELEASE_DIR="$elsewhere/offline" QUILLMARK_RELEASE_SOURCES="$work/sources" \
    unshare --net scripts/release.sh "$payload" >"$work/offline.log" 2>&1 ||
    { cat "$work/offline.log" >&2; fail "the release without a network failed"; }
grep -qF "signed WITHOUT A TIME STAMP" "$work/offline.log" || fail "the second release does not say it has no time stamp"
osslsigncode remove-signature -in "$elsewhere/offline/$(basename "$(dirname "$released")")/$name" \
    -out "$work/offline-unsigned.exe" >/dev/null
cmp "$work/offline-unsigned.exe" "$work/released-unsigned.exe" || fail "a second release gave another unsigned program"
grep -qF "unsigned $(sha256sum "$work/released-unsigned.exe" | cut -d' ' -f1)" "$work/offline.log" ||
    fail "the second release printed another unsigned SHA-256"
say "a second release, built and signed without a network, ships the first one's unsigned bytes"

# ---- 6. Unsigned, stripped all the same; two builds that differ, stopped -----------------------------------
# Two more releases from the fetched sources, side by side: one unsigned, and one whose second build is compiled
# without inlining (through a compiler launcher that acts only in a tree named build-2).
launcher="$work/no-inlining-in-build-2"
cat >"$launcher" <<'EOF'
#!/bin/sh
case "$PWD" in */build-2 | */build-2/*) exec "$@" -fno-inline ;; esac
exec "$@"
EOF
chmod +x "$launcher"
env -u QUILLMARK_SIGN_CERT QUILLMARK_RELEASE_DIR="$elsewhere/unsigned" QUILLMARK_RELEASE_SOURCES="$work/sources" \
    scripts/release.sh "$payload" >"$work/unsigned.log" 2>&1 &
unsigned_release=$!
env -u QUILLMARK_SIGN_CERT QUILLMARK_RELEASE_DIR="$elsewhere/differing" QUILLMARK_RELEASE_SOURCES="$work/sources" \
    CMAKE_CXX_COMPILER_LAUNCHER="$launcher" scripts/release.sh "$payload" >"$work/differing.log" 2>&1 &
differing_release=$!
wait "$unsigned_release" && unsigned_status=0 || unsigned_status=$?
wait "$differing_release" && differing_status=0 || differing_status=$?

((unsigned_status == 0)) || { cat "$work/unsigned.log" >&2; fail "the unsigned release failed"; }
grep -qF "NOT SIGNED" "$work/unsigned.log" || fail "the unsigned release does not say it is not signed"
cmp "$elsewhere/unsigned/$(basename "$(dirname "$released")")/$name" "$work/released-unsigned.exe" ||
    fail "the unsigned release is not the stripped program the signed one carries"
say "an unsigned release ships the stripped program, the signed release's bytes without the signature"

((differing_status != 0)) || fail "a release whose two builds gave different programs went ahead"
grep -qF "two clean builds gave different programs" "$work/differing.log" ||
    { cat "$work/differing.log" >&2; fail "the release whose builds differ did not stop at their comparison"; }
say "two builds that give different programs stop the release"
