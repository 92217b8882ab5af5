#!/usr/bin/env python3
"""The layers point one way. Every C and C++ file under installer/, in every folder, belongs to the layer of its
nearest folder in LAYERS; each of its includes, quoted or angle-bracketed, must name a header of a layer it may
use, or (angle-bracketed) a header from outside the project that it may use. The core (installer/src) takes only
its own headers, the C++ library and nlohmann-json; the shell parts both windows share add only Brotli; the
machine fillings never include the shell, the entry or the other machine's filling. An include that names no
header it can find, or a macro, is refused: what the check cannot read, it cannot vouch for.

Usage: check_layers.py [ROOT]             prints every include that breaks this; exits 1 if there is one
       check_layers.py --fixture ROOT     the lines marked "// flagged" under ROOT are exactly those flagged
"""

import pathlib
import re
import sys

EXTENSIONS = {".c", ".cc", ".cpp", ".cxx", ".c++", ".h", ".hh", ".hpp", ".hxx", ".h++", ".inc", ".inl", ".ipp",
              ".tpp"}
DIRECTIVE = re.compile(r"^\s*#\s*(?:include|include_next|import)\b(.*)$")
# Headers of the C++ standard library (and its C headers as <cname>) have no extension and no folder.
STANDARD = re.compile(r"^c?[a-z_]+$")
ANY = None

# folder: (the layers it may include, the headers from outside the project it may include, ANY for all)
LAYERS = {
    "installer/src": ({"installer/src"}, {"nlohmann/json.hpp"}),
    "installer/shell": ({"installer/shell", "installer/src"}, {"nlohmann/json.hpp", "brotli/decode.h"}),
    "installer/shell/gtk": ({"installer/shell/gtk", "installer/shell", "installer/src"}, ANY),
    "installer/shell/webview2": ({"installer/shell/webview2", "installer/shell", "installer/src",
                                  "installer/platform", "installer/platform/win32"}, ANY),
    # Programs run at build time that write the shell's embedded files.
    "installer/shell/tools": ({"installer/shell/tools"}, ANY),
    "installer/platform": ({"installer/platform", "installer/src"}, ANY),
    "installer/platform/linux": ({"installer/platform/linux", "installer/platform", "installer/src"}, ANY),
    "installer/platform/win32": ({"installer/platform/win32", "installer/platform", "installer/src"}, ANY),
    "installer/payload": ({"installer/payload", "installer/src"}, ANY),
    # The entry and the bridge tool put the layers together.
    "installer/app": ({"installer/app", "installer/shell", "installer/src", "installer/platform",
                       "installer/payload"}, ANY),
    "installer/tools": ({"installer/tools", "installer/shell", "installer/src", "installer/platform",
                         "installer/payload"}, ANY),
}


def layer_of(root, path):
    """The layer of the nearest folder holding `path`, or None."""
    folder = path.parent.relative_to(root).as_posix()
    while folder not in LAYERS:
        if "/" not in folder:
            return None
        folder = folder.rsplit("/", 1)[0]
    return folder


def resolve(root, path, kind, name):
    """The project header an include names, or None: a quoted name is looked for beside the file first, then,
    as an angle-bracketed one is, in every layer's folder."""
    places = ([path.parent] if kind == '"' else []) + [root / folder for folder in LAYERS]
    for place in places:
        candidate = (place / name).resolve()
        if candidate.is_file() and candidate.is_relative_to(root):
            return candidate
    return None


def judge(root, path, layer, directive):
    """What is wrong with one include directive, or None."""
    used, outside = LAYERS[layer]
    written = re.match(r'\s*(?:"([^"]+)"|<([^>]+)>)', directive)
    if not written:
        return "names its header through a macro or in a form this check cannot read"
    kind, name = ('"', written.group(1)) if written.group(1) else ("<", written.group(2))
    header = resolve(root, path, kind, name)
    if header is not None:
        target = layer_of(root, header)
        return None if target in used else f"reaches {header.relative_to(root)}, of {target or 'no layer'}"
    if kind == '"':
        return "names no header of the project"
    if outside is ANY or STANDARD.match(name) or name in outside:
        return None
    return f"is not among the headers the layer {layer} may take from outside"


def problems(root):
    """(file, line number, what is wrong) for every include under root/installer that breaks the layers."""
    found = []
    for path in sorted((root / "installer").rglob("*")):
        if path.suffix.lower() not in EXTENSIONS or not path.is_file():
            continue
        relative = path.relative_to(root)
        layer = layer_of(root, path)
        if layer is None:
            found.append((relative, 1, "lies in a folder of no layer"))
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            directive = DIRECTIVE.match(line)
            if directive:
                why = judge(root, path, layer, directive.group(1))
                if why:
                    found.append((relative, number, f"{line.strip()} {why}"))
    return found


def check_fixture(root):
    """The fixture's wrong includes are marked "// flagged": the check must flag those lines and no other."""
    marked = {(path.relative_to(root), number)
              for path in (root / "installer").rglob("*") if path.is_file()
              for number, line in enumerate(path.read_text().splitlines(), 1) if line.endswith("// flagged")}
    flagged = {(path, number) for path, number, _ in problems(root)}
    for path, number in sorted(marked - flagged):
        print(f"{path}:{number}: not flagged, but marked as wrong")
    for path, number in sorted(flagged - marked):
        print(f"{path}:{number}: flagged, but not marked as wrong")
    if not marked:
        print(f"no line under {root} is marked as wrong")
    return 0 if marked and marked == flagged else 1


def main(arguments):
    if arguments[:1] == ["--fixture"]:
        return check_fixture(pathlib.Path(arguments[1]).resolve())
    root = pathlib.Path(arguments[0]).resolve() if arguments else pathlib.Path(__file__).resolve().parents[2]
    found = problems(root)
    for path, number, why in found:
        print(f"{path}:{number}: {why}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
