#!/usr/bin/env python3
"""Checks that a Windows build of the setup program embeds exactly one inner installer:
    embedded_payload.py <program with symbols> <its stripped copy> <payload>

In the program with symbols, the bytes from quillmark_payload_begin to quillmark_payload_end (read through the
PE section table) must be the payload's bytes, no more and no fewer. The stripped copy must hold them
unchanged. Exits 1 saying what differs."""

import pathlib
import struct
import subprocess
import sys


def sections(image):
    """(virtual address, virtual size, file offset) of each section, and the image base."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit("embedded_payload: not a PE image")
    count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    image_base = struct.unpack_from("<Q", image, optional + 24)[0]
    table = optional + optional_size
    found = []
    for index in range(count):
        virtual_size, address, _, offset = struct.unpack_from("<IIII", image, table + 40 * index + 8)
        found.append((address, virtual_size, offset))
    return image_base, found


def symbol_addresses(program, names):
    listing = subprocess.run(["x86_64-w64-mingw32-nm", str(program)], capture_output=True, text=True,
                             check=True).stdout
    addresses = {}
    for line in listing.split("\n"):
        parts = line.split()
        if len(parts) == 3 and parts[2] in names:
            addresses[parts[2]] = int(parts[0], 16)
    missing = set(names) - addresses.keys()
    if missing:
        sys.exit(f"embedded_payload: {program} has no symbol {', '.join(sorted(missing))}")
    return addresses


def file_offset(image, address):
    image_base, table = sections(image)
    relative = address - image_base
    for start, size, offset in table:
        if start <= relative < start + size:
            return offset + relative - start
    sys.exit(f"embedded_payload: address {address:#x} lies in no section")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, stripped, payload = map(pathlib.Path, sys.argv[1:])
    image, stripped_image, expected = program.read_bytes(), stripped.read_bytes(), payload.read_bytes()
    symbols = symbol_addresses(program, ["quillmark_payload_begin", "quillmark_payload_end"])
    begin, end = symbols["quillmark_payload_begin"], symbols["quillmark_payload_end"]
    problems = []
    if end - begin != len(expected):
        problems.append(f"the embedded payload is {end - begin} bytes, the file {len(expected)}")
    start = file_offset(image, begin)
    if image[start:start + len(expected)] != expected:
        problems.append("the embedded bytes differ from the payload file")
    if expected not in stripped_image:
        problems.append("the stripped program lost the payload")
    for problem in problems:
        print(f"embedded_payload: {problem}", file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
