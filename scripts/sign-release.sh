#!/usr/bin/env bash
# Authenticode-signs a Windows executable with osslsigncode:  sign-release.sh <unsigned.exe> <signed.exe>
#
# The certificate and key come from the environment, never from the repository:
#   QUILLMARK_SIGN_CERT           certificate chain (PEM or DER), signer first
#   QUILLMARK_SIGN_KEY            private key (PEM or DER)
#   QUILLMARK_SIGN_PASSWORD_FILE  optional: a file holding the key's password (read by osslsigncode itself,
#                                 so the password never appears on a command line or in a log)
#   QUILLMARK_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <unsigned.exe> <signed.exe>" >&2; exit 2; }
: "${QUILLMARK_SIGN_CERT:?set QUILLMARK_SIGN_CERT to the certificate chain}"
: "${QUILLMARK_SIGN_KEY:?set QUILLMARK_SIGN_KEY to the private key}"

arguments=(sign -certs "$QUILLMARK_SIGN_CERT" -key "$QUILLMARK_SIGN_KEY" -h sha256
    -n "Quillmark Setup" -i "https://quillmark.app")
[[ -n "${QUILLMARK_SIGN_PASSWORD_FILE:-}" ]] && arguments+=(-readpass "$QUILLMARK_SIGN_PASSWORD_FILE")
[[ -n "${QUILLMARK_SIGN_TIMESTAMP_URL:-}" ]] && arguments+=(-ts "$QUILLMARK_SIGN_TIMESTAMP_URL")

rm -f "$2"
osslsigncode "${arguments[@]}" -in "$1" -out "$2" >/dev/null
