#!/usr/bin/env bash
# Authenticode-signs a Windows executable with osslsigncode, then verifies the signature and its time stamp:
#   sign-release.sh <unsigned.exe> <signed.exe>
# scripts/release.sh signs the setup program with it; sign the product's inner installer with it first, under the
# product's own name:  QUILLMARK_SIGN_NAME=Quillmark scripts/sign-release.sh installer.exe installer-signed.exe
#
# Every variable of a release. All come from the environment, nothing from the repository; keep the files they
# name outside the checkout, where no commit can take them (a key or password file inside it is refused).
# The certificate:
#   QUILLMARK_SIGN_CERT           certificate chain (PEM or DER), signer first; unset, the release is unsigned
# and the private key, either in a file or in a PKCS#11 token (a hardware token, a cloud HSM's PKCS#11 library):
#   QUILLMARK_SIGN_KEY            a key file (PEM or DER), or a PKCS#11 URI of the key ("pkcs11:token=...;object=...")
#   QUILLMARK_SIGN_PKCS11_MODULE  with a PKCS#11 URI: the token's PKCS#11 library (.so)
#   QUILLMARK_SIGN_PKCS11_ENGINE  optional: OpenSSL's PKCS#11 engine (default: the one OpenSSL finds as "pkcs11")
# The key's password or the token's PIN, never on a command line or in a log (osslsigncode reads it):
#   QUILLMARK_SIGN_PASSWORD_FILE  a file holding it, or
#   QUILLMARK_SIGN_PASSWORD       the value itself, handed to osslsigncode on its standard input
# What the signature says about the program (the publisher Windows shows is the certificate's subject):
#   QUILLMARK_SIGN_NAME           the program's name in the signature (default "Quillmark Setup")
#   QUILLMARK_SIGN_URL            optional: the publisher's address, shown with the signature
#   QUILLMARK_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service (without one, the signature stops
#                                 verifying when the certificate expires)
# What the signature is verified against:
#   QUILLMARK_VERIFY_CA           the authorities of the signing certificate (default: the system's, which a
#                                 certificate from a private CA needs this for)
#   QUILLMARK_TIMESTAMP_CA        the authorities of the time-stamping service (default: the system's); a time
#                                 stamp whose chain does not verify against them fails the signing
# The release itself (scripts/release.sh):
#   QUILLMARK_RELEASE_DIR         where the builds and the release folder go (default: build/release)
#   QUILLMARK_RELEASE_SOURCES     Brotli's sources and the WebView2 SDK, fetched beforehand by
#                                 scripts/fetch-release-sources.sh (default: each build fetches its own)
#   SOURCE_DATE_EPOCH             the time stamp written into the program's header (default: the commit's time)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() { echo "sign-release: $*" >&2; exit 1; }
[[ $# -eq 2 ]] || { echo "usage: $0 <unsigned.exe> <signed.exe>" >&2; exit 2; }
: "${QUILLMARK_SIGN_CERT:?set QUILLMARK_SIGN_CERT to the certificate chain}"
: "${QUILLMARK_SIGN_KEY:?set QUILLMARK_SIGN_KEY to the private key file or its PKCS#11 URI}"

# Each file a variable names is there before anything is asked of a token (whose PIN tries are counted).
file_of() {
    [[ -f "$2" && -r "$2" ]] || fail "$1 names $2, which is not a readable file"
}
secret_file_of() {
    file_of "$1" "$2"
    case "$(realpath "$2")/" in
    "$root"/*) fail "$1 names $2, inside the checkout: keep keys and passwords outside it, out of any commit" ;;
    esac
}
file_of QUILLMARK_SIGN_CERT "$QUILLMARK_SIGN_CERT"
if [[ -n "${QUILLMARK_SIGN_PASSWORD_FILE:-}" ]]; then
    secret_file_of QUILLMARK_SIGN_PASSWORD_FILE "$QUILLMARK_SIGN_PASSWORD_FILE"
fi
[[ -n "${QUILLMARK_VERIFY_CA:-}" ]] && file_of QUILLMARK_VERIFY_CA "$QUILLMARK_VERIFY_CA"
[[ -n "${QUILLMARK_TIMESTAMP_CA:-}" ]] && file_of QUILLMARK_TIMESTAMP_CA "$QUILLMARK_TIMESTAMP_CA"

arguments=(sign -certs "$QUILLMARK_SIGN_CERT" -key "$QUILLMARK_SIGN_KEY" -h sha256
    -n "${QUILLMARK_SIGN_NAME:-Quillmark Setup}")
if [[ "$QUILLMARK_SIGN_KEY" == pkcs11:* ]]; then
    : "${QUILLMARK_SIGN_PKCS11_MODULE:?set QUILLMARK_SIGN_PKCS11_MODULE to the PKCS#11 library of the token}"
    file_of QUILLMARK_SIGN_PKCS11_MODULE "$QUILLMARK_SIGN_PKCS11_MODULE"
    if [[ -n "${QUILLMARK_SIGN_PKCS11_ENGINE:-}" ]]; then
        file_of QUILLMARK_SIGN_PKCS11_ENGINE "$QUILLMARK_SIGN_PKCS11_ENGINE"
        arguments+=(-pkcs11engine "$QUILLMARK_SIGN_PKCS11_ENGINE")
    fi
    arguments+=(-pkcs11module "$QUILLMARK_SIGN_PKCS11_MODULE")
else
    secret_file_of QUILLMARK_SIGN_KEY "$QUILLMARK_SIGN_KEY"
fi
[[ -n "${QUILLMARK_SIGN_URL:-}" ]] && arguments+=(-i "$QUILLMARK_SIGN_URL")
[[ -n "${QUILLMARK_SIGN_TIMESTAMP_URL:-}" ]] && arguments+=(-ts "$QUILLMARK_SIGN_TIMESTAMP_URL")

rm -f "$2"
if [[ -n "${QUILLMARK_SIGN_PASSWORD_FILE:-}" ]]; then
    osslsigncode "${arguments[@]}" -readpass "$QUILLMARK_SIGN_PASSWORD_FILE" -in "$1" -out "$2" >/dev/null
elif [[ -n "${QUILLMARK_SIGN_PASSWORD:-}" ]]; then
    # printf is the shell's own, so the value reaches osslsigncode through a pipe, not an argument list.
    printf '%s' "$QUILLMARK_SIGN_PASSWORD" |
        osslsigncode "${arguments[@]}" -readpass - -in "$1" -out "$2" >/dev/null
else
    osslsigncode "${arguments[@]}" -in "$1" -out "$2" >/dev/null </dev/null
fi || fail "osslsigncode could not sign $1 (its reasons above)"

# osslsigncode's verify exits with 0 even when the time stamp's chain fails, saying so only in its report: the
# report is read too. A signing that asked for a time stamp must carry one that verifies.
verify=(osslsigncode verify -in "$2")
[[ -n "${QUILLMARK_VERIFY_CA:-}" ]] && verify+=(-CAfile "$QUILLMARK_VERIFY_CA")
[[ -n "${QUILLMARK_TIMESTAMP_CA:-}" ]] && verify+=(-TSA-CAfile "$QUILLMARK_TIMESTAMP_CA")
report="$("${verify[@]}" 2>&1)" && status=0 || status=$?
problem=""
if ((status != 0)); then
    problem="the signature does not verify"
elif grep -q 'verification: failed' <<<"$report"; then
    problem="$(grep 'verification: failed' <<<"$report" | paste -sd ';')"
elif [[ -n "${QUILLMARK_SIGN_TIMESTAMP_URL:-}" ]] &&
    ! grep -qx 'Timestamp Server Signature verification: ok' <<<"$report"; then
    problem="it carries no time stamp that verifies"
fi
if [[ -n "$problem" ]]; then
    printf '%s\n' "$report" >&2
    rm -f "$2"
    system="the system's authorities"
    fail "$2 was signed, but $problem (the signer checked against ${QUILLMARK_VERIFY_CA:-$system}, the time stamp \
against ${QUILLMARK_TIMESTAMP_CA:-$system})"
fi
