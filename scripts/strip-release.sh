#!/usr/bin/env bash
# Strips the Windows program the same way every time:  strip-release.sh <program.exe> <stripped.exe>
#
# Writing the file, strip puts a time into the PE header's TimeDateStamp (and the header's CheckSum, which
# covers it, follows): the current time, unless SOURCE_DATE_EPOCH is set, which binutils' strip takes instead.
# So the time written is SOURCE_DATE_EPOCH when the caller sets it, else the time of the checkout's commit, and
# two strips of the same program give the same bytes whenever they run. The header is read back afterwards, so
# a strip that wrote another time stops the release instead of shipping bytes that cannot be made again.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() { echo "strip-release: $*" >&2; exit 1; }
[[ $# -eq 2 ]] || { echo "usage: $0 <program.exe> <stripped.exe>" >&2; exit 2; }

if [[ -n "${SOURCE_DATE_EPOCH:-}" ]]; then
    epoch="$SOURCE_DATE_EPOCH"
else
    epoch="$(git -C "$root" log -1 --format=%ct 2>/dev/null)" ||
        fail "no commit to take the program's time stamp from: set SOURCE_DATE_EPOCH (seconds since 1970)"
fi
# The header's field is 32 bits wide.
[[ "$epoch" =~ ^[0-9]{1,10}$ ]] && ((epoch < 2 ** 32)) ||
    fail "SOURCE_DATE_EPOCH=$epoch is not a time the PE header can hold (0 to 4294967295 seconds)"

SOURCE_DATE_EPOCH="$epoch" x86_64-w64-mingw32-strip --strip-all -o "$2" "$1"
python3 - "$2" "$epoch" <<'EOF'
import struct
import sys

path, expected = sys.argv[1], int(sys.argv[2])
with open(path, "rb") as file:
    data = file.read()
header = struct.unpack_from("<I", data, 0x3C)[0]
if data[header:header + 4] != b"PE\0\0":
    sys.exit(f"strip-release: {path} has no PE header")
# The COFF file header follows the signature: machine (2 bytes), number of sections (2), then TimeDateStamp.
stamp = struct.unpack_from("<I", data, header + 8)[0]
if stamp != expected:
    sys.exit(f"strip-release: strip wrote the time stamp {stamp} into {path}, not {expected}")
EOF
