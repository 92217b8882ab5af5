#!/usr/bin/env python3
"""The layers point one way: the core (installer/src) includes only its own headers, the C++ library and
nlohmann-json; the shell parts both windows share add only Brotli; the machine fillings include only their own
headers and the core's, never the shell's or the entry's. Prints every include that breaks this and exits 1."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# Headers of the C++ standard library (and its C headers as <cname>) have no extension and no folder.
STANDARD = re.compile(r"^c?[a-z_]+$")


def sources(folder, recursive=False):
    pattern = "**/*" if recursive else "*"
    return [path for path in (ROOT / folder).glob(pattern) if path.suffix in (".h", ".cpp")]


def breaches(folder, quoted_from, angled, recursive=False):
    for path in sources(folder, recursive):
        for kind, name in INCLUDE.findall(path.read_text()):
            if kind == '"':
                allowed = "/" not in name and any((ROOT / source / name).is_file() for source in quoted_from)
            else:
                allowed = bool(STANDARD.match(name)) or name in angled
            if not allowed:
                yield f"{path.relative_to(ROOT)}: #include {kind}{name}{'>' if kind == '<' else kind}"


def main():
    problems = [
        *breaches("installer/src", ["installer/src"], {"nlohmann/json.hpp"}),
        *breaches("installer/shell", ["installer/shell", "installer/src"], {"nlohmann/json.hpp", "brotli/decode.h"}),
    ]
    platform_headers = [str(path.parent.relative_to(ROOT)) for path in sources("installer/platform", True)]
    for path in sources("installer/platform", recursive=True):
        for kind, name in INCLUDE.findall(path.read_text()):
            if kind == '"' and ("/" in name or not any((ROOT / folder / name).is_file()
                                                       for folder in {*platform_headers, "installer/src"})):
                problems.append(f"{path.relative_to(ROOT)}: #include \"{name}\" is not the machine's or the core's")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
