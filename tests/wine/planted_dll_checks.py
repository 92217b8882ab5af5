#!/usr/bin/env python3
"""Quillmark Setup.exe loads no DLL from its own folder; run by tests/wine/run.sh.

A setup program is started from a downloads folder, where any web page may have dropped DLLs named like system
libraries. Windows looks for a DLL that is not a known DLL beside the program first, unless the program says
otherwise.

1. The file: the load-configuration directory is present and sets DependentLoadFlags to
   LOAD_LIBRARY_SEARCH_SYSTEM32 (Windows 10 1607 and later then search only the system folder for the static
   imports), and the static import table holds only KERNEL32, msvcrt and ntdll: every other DLL is loaded after
   the program has restricted its DLL search.
2. The program in a fresh folder, beside planted-dll.dll copied under the name of every DLL the process loads
   that is not a known DLL (taken from Wine's loader trace; the check fails on a name it did not plant, but for
   the few that only Wine's own DLLs load, see NOT_PLANTED_UNDER_WINE) and of those most often planted, with
   Wine told to prefer those native copies, as Windows does for every DLL that is not a known DLL: the
   missing-runtime path (the dialog shows, its link opens the download page through the shell, OK ends it)
   and the window path on the WebView2 double (the page asks for the set-up information, whether the product
   runs and an install, opens a link and the installed product, both through the shell, then closes the
   window). In neither may the loader trace show a module loaded from that folder other than the program, nor
   may a planted DLL's code run.

Usage: planted_dll_checks.py BIN_DIR WINE_TESTS_DIR [SETUP_EXE]
(SETUP_EXE defaults to BIN_DIR/Quillmark Setup.exe; WINEPREFIX and the Wine variables come from the
environment.)
"""

import json
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from check_harness import (BUILD, PREFIX, RUNTIME_FOLDER, WINE, CheckFailed, check, failed, install_double,
                           json_lines, part, precondition, remove_double, run_checks, script_arguments, wait_for,
                           windows_path, wine_on_display, with_browser_standin)
from setup_exe_checks import link_point


# The only DLLs the program may import statically: all three are mapped before its first instruction in any
# case (ntdll by the kernel, kernel32 and msvcrt from the system's known DLLs).
ALLOWED_STATIC_IMPORTS = {"kernel32.dll", "msvcrt.dll", "ntdll.dll"}
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
# Windows 10 and 11's known DLLs (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs) and the
# DLLs they import, which the system maps from the same section directory (ntdll, kernelbase, ucrtbase,
# win32u): never searched for, so not planted.
KNOWN_DLLS = {
    "advapi32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32", "gdiplus", "imagehlp", "imm32",
    "kernel32", "msctf", "msvcrt", "normaliz", "nsi", "ole32", "oleaut32", "psapi", "rpcrt4", "sechost",
    "setupapi", "shcore", "shell32", "shlwapi", "user32", "wldap32", "wow64", "wow64win", "ws2_32",
    "kernelbase", "ntdll", "ucrtbase", "win32u",
}
# Planted: what Wine's loader trace of both paths shows the program loading from the system folder that is
# not a known DLL (bcrypt, comctl32, uxtheme, version), and the names most often planted beside downloaded
# programs, whether or not this Wine loads them.
PLANTED = {
    "bcrypt", "comctl32", "uxtheme", "version",
    "crypt32", "cryptbase", "cryptsp", "dbghelp", "dnsapi", "dwmapi", "iphlpapi", "netapi32", "profapi",
    "propsys", "secur32", "sspicli", "textshaping", "userenv", "windowscodecs", "winhttp", "wininet", "winmm",
    "wintrust", "wtsapi32",
}
# Not planted: zlib1 is Wine's own (no Windows has it); msimg32 is delay-loaded by Wine's builtin comctl32,
# and Wine 8 resolves its own DLLs' delay imports with the search the process started with (the program's
# folder first), whatever SetDefaultDllDirectories has set since, where Windows applies the default
# directories. Planting them would test Wine's loader, not the program.
NOT_PLANTED_UNDER_WINE = {"zlib1", "msimg32"}
PAGE = "https://setup.quillmark.invalid/index.html"
LINK = "https://example.com/legal/licence/"


# ---- 1. The file ------------------------------------------------------------------------------------------

class PeImage:
    """The headers of a PE32+ image: its sections, data directory and static imports."""

    def __init__(self, path):
        self.data = path.read_bytes()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        check(self.data[pe:pe + 4] == b"PE\0\0", f"{path.name} is a PE image")
        sections, _, _, _, optional_size = struct.unpack_from("<HHIIIH", self.data, pe + 4)[1:]
        optional = pe + 24
        check(struct.unpack_from("<H", self.data, optional)[0] == 0x20B, f"{path.name} is PE32+")
        count = struct.unpack_from("<I", self.data, optional + 108)[0]
        self.directory = [struct.unpack_from("<II", self.data, optional + 112 + 8 * index) for index in range(count)]
        self.sections = []
        for index in range(sections):
            header = optional + optional_size + 40 * index
            size, address, raw_size, raw_offset = struct.unpack_from("<IIII", self.data, header + 8)
            self.sections.append((address, max(size, raw_size), raw_offset))

    def offset(self, rva):
        for address, size, raw_offset in self.sections:
            if address <= rva < address + size:
                return raw_offset + rva - address
        raise CheckFailed(f"RVA {rva:#x} lies in no section")

    def text_at(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def static_imports(self):
        """The DLL names of the import directory, whose descriptors end with an empty one."""
        address, size = self.directory[1]
        names = []
        position = self.offset(address) if size else None
        while position is not None:
            name_rva = struct.unpack_from("<5I", self.data, position)[3]
            if name_rva == 0:
                break
            names.append(self.text_at(name_rva))
            position += 20
        return names

    def load_config(self):
        """(directory size, the structure's Size field, DependentLoadFlags), or None without the directory."""
        if len(self.directory) <= 10 or self.directory[10] == (0, 0):
            return None
        address, size = self.directory[10]
        start = self.offset(address)
        return size, struct.unpack_from("<I", self.data, start)[0], struct.unpack_from("<H", self.data, start + 78)[0]


def check_the_file():
    print(f"== {BUILD.setup_exe.name}: load configuration and static imports", flush=True)
    image = PeImage(BUILD.setup_exe)
    imports = image.static_imports()
    extra = sorted({name.lower() for name in imports} - ALLOWED_STATIC_IMPORTS)
    check(imports and not extra, "the static imports are only " + ", ".join(sorted(ALLOWED_STATIC_IMPORTS)),
          f"imports {imports}; not allowed: {extra}")
    config = image.load_config()
    check(config is not None, "the image has a load-configuration directory (data directory entry 10)")
    directory_size, structure_size, flags = config
    check(structure_size >= 80 and directory_size == structure_size,
          "the directory's size and the structure's Size field agree and reach DependentLoadFlags",
          f"directory {directory_size}, Size {structure_size}")
    check(flags == LOAD_LIBRARY_SEARCH_SYSTEM32, "DependentLoadFlags is LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800)",
          hex(flags))


# ---- 2. The program beside planted DLLs -------------------------------------------------------------------

LOADED = re.compile(r'^(?:([0-9a-f]+):)?[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]+)" at [0-9a-fA-F]+: (\w+)',
                    re.M)


def loaded_modules(trace):
    """(pid, path as the loader gave it, native or builtin) of every module in the trace."""
    return [(pid, path.replace("\\\\", "\\"), kind) for pid, path, kind in LOADED.findall(trace)]


def base_name(path):
    name = path.rsplit("\\", 1)[-1].lower()
    return name[:-4] if name.endswith(".dll") else None


def plant_folder(parent, names):
    """A fresh folder holding a copy of the program and the planted DLL under each of `names`."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="Downloads-", dir=parent))
    shutil.copyfile(BUILD.setup_exe, folder / "Quillmark Setup.exe")
    for name in names:
        shutil.copyfile(BUILD.test_bin / "planted-dll.dll", folder / f"{name}.dll")
    return folder


def preferring_native(env, names):
    overrides = [part for part in env.get("WINEDLLOVERRIDES", "").split(";") if part]
    return dict(env, WINEDLLOVERRIDES=";".join(overrides + [f"{','.join(sorted(names))}=n,b"]),
                WINEDEBUG="fixme-all,+pid,+loaddll")


def check_the_mark(env, scratch):
    """The planted DLL leaves its mark when its code runs in a process: loaded by rundll32.exe under a name Wine
    has no DLL of its own for, it leaves <name>.ran beside itself. Without that, no mark would prove nothing."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="mark-", dir=scratch))
    shutil.copyfile(BUILD.test_bin / "planted-dll.dll", folder / "loaded.dll")
    subprocess.run([WINE, "rundll32", windows_path(folder / "loaded.dll") + ",Nothing"], env=env, timeout=120,
                   stdin=subprocess.DEVNULL, capture_output=True)
    precondition((folder / "loaded.dll.ran").exists(), "the planted DLL leaves its mark when its code runs",
                 str(sorted(path.name for path in folder.iterdir())))


def check_nothing_loaded_beside(folder, trace, planted, case):
    modules = loaded_modules(trace)
    program = folder / "Quillmark Setup.exe"
    own = [(pid, path) for pid, path, _ in modules if path.lower() == windows_path(program).lower()]
    precondition(own, f"{case}: the loader trace shows the program loaded", trace[-2000:])
    beside = sorted({path for _, path, _ in modules
                     if path.lower().startswith(windows_path(folder).lower() + "\\") and path != own[0][1]})
    check(not beside, f"{case}: no module is loaded from the program's folder but the program", "\n".join(beside))
    ran = sorted(path.name for path in folder.glob("*.ran"))
    check(not ran, f"{case}: no planted DLL's code ran", str(ran))
    # Every DLL the process itself found in the Windows folder had a planted copy waiting, unless it is a known
    # DLL (or an API set, which is never searched for).
    pids = {pid for pid, _ in own}
    names = {base_name(path) for pid, path, _ in modules
             if pid in pids and path.lower().startswith("c:\\windows\\")} - {None}
    uncovered = sorted(name for name in names - planted - KNOWN_DLLS - NOT_PLANTED_UNDER_WINE
                       if not name.startswith(("api-ms-", "ext-ms-")))
    check(not uncovered, f"{case}: every DLL the program loads is either a known DLL or had a planted copy",
          f"add to the planted names: {uncovered}")


def run_missing_runtime(display, env, scratch, planted):
    case = "the missing-runtime path beside planted DLLs, its link followed"
    print(f"== {case}", flush=True)
    folder = plant_folder(scratch, planted)
    report = folder.parent / (folder.name + "-report.jsonl")
    trace_path = folder.parent / (folder.name + "-trace.txt")
    opened = folder.parent / (folder.name + "-opened.txt")
    env = preferring_native(with_browser_standin(env, BUILD.test_bin, opened), planted)
    env.pop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", None)
    with open(trace_path, "wb") as trace:
        probe = subprocess.Popen([WINE, str(BUILD.test_bin / "dialog-probe.exe"), str(report),
                                  str(folder / "Quillmark Setup.exe")], cwd=folder, stdin=subprocess.DEVNULL,
                                 stdout=trace, stderr=subprocess.STDOUT, env=env)
        try:
            first = wait_for(lambda: next((line for line in json_lines(report) if "dialog" in line or "exit" in line),
                                          None), 90, "the program showed no dialog and did not end")
            if "dialog" in first:
                # The link opens the download page through the shell before OK ends the program.
                link = next(control for control in first["dialog"]["controls"] if "<a " in control["text"])
                point = link_point(display, link["rect"])
                if point:
                    display.click(*point)
                    wait_for(lambda: opened.exists() and opened.read_text(), 30,
                             "the link's address did not reach the browser launcher")
                ok = next(control for control in first["dialog"]["controls"]
                          if control["class"].lower() == "button" and control["text"].replace("&", "") == "OK")
                left, top, right, bottom = ok["rect"]
                display.click((left + right) // 2, (top + bottom) // 2)
            ended = wait_for(lambda: next((line for line in json_lines(report) if "exit" in line), None), 30,
                             "the program did not end after OK")
        finally:
            probe.wait(timeout=90)
    check_nothing_loaded_beside(folder, trace_path.read_text(errors="replace"), planted, case)
    check("dialog" in first, f"{case}: the missing-runtime dialog shows", str(first))
    check(opened.exists() and "go.microsoft.com" in opened.read_text(),
          f"{case}: its link was opened through the shell", opened.exists() and opened.read_text())
    check(ended["exit"] == 3, f"{case}: OK ends the program (status 3)", str(ended))


def window_steps():
    def message(request):
        return {"do": "message", "source": PAGE, "json": request}

    def wait_answer(request_id, timeout_ms):
        return {"do": "wait", "for": {"id": request_id}, "timeout_ms": timeout_ms}

    return [
        message({"id": 1, "cmd": "setup_info", "args": {}}),
        message({"id": 2, "cmd": "app_running", "args": {}}),
        wait_answer(2, 30000),
        message({"id": 3, "cmd": "install", "args": {"desktopShortcut": False}}),
        wait_answer(3, 90000),
        message({"id": 4, "cmd": "open_link", "args": {"url": LINK}}),
        wait_answer(4, 30000),
        message({"id": 5, "cmd": "launch_app", "args": {}}),
        wait_answer(5, 30000),
        message({"id": 6, "window": "main", "operation": "close", "args": {}}),
    ]


def run_window(env, scratch, planted):
    case = "the window path on the WebView2 double beside planted DLLs, a link and the product opened"
    print(f"== {case}", flush=True)
    install_double(BUILD.test_bin)
    folder = plant_folder(scratch, planted)
    script = folder.parent / (folder.name + "-scenario.jsonl")
    log = folder.parent / (folder.name + "-double.jsonl")
    trace_path = folder.parent / (folder.name + "-trace.txt")
    opened = folder.parent / (folder.name + "-opened.txt")
    script.write_text("".join(json.dumps(step) + "\n" for step in window_steps()))
    env = dict(preferring_native(with_browser_standin(env, BUILD.test_bin, opened), planted),
               WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=RUNTIME_FOLDER,
               QUILLMARK_WEBVIEW2_DOUBLE_SCRIPT=windows_path(script), QUILLMARK_WEBVIEW2_DOUBLE_LOG=windows_path(log))
    try:
        with open(trace_path, "wb") as trace:
            process = subprocess.Popen([WINE, str(folder / "Quillmark Setup.exe")], cwd=folder,
                                       stdin=subprocess.DEVNULL, stdout=trace, stderr=subprocess.STDOUT, env=env)
            try:
                status = process.wait(timeout=150)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                status = None
    finally:
        remove_double()
    trace = trace_path.read_text(errors="replace")
    check_nothing_loaded_beside(folder, trace, planted, case)
    answers = {answer.get("id"): answer for answer in (json.loads(line["text"]) for line in json_lines(log)
                                                     if line.get("call") == "WebView.PostWebMessageAsJson"
                                                     and line.get("json"))}
    check({1, 2, 3} <= answers.keys(), f"{case}: the page's set-up, product and install requests are answered",
          str(sorted(id for id in answers if id is not None)))
    check(answers.get(4) == {"id": 4, "ok": None} and opened.exists() and LINK in opened.read_text(),
          f"{case}: open_link handed its address to the browser launcher through the shell", str(answers.get(4)))
    check(answers.get(5) == {"id": 5, "ok": None}
          and any(path.lower().endswith("\\quillmark\\quillmark.exe") for _, path, _ in loaded_modules(trace)),
          f"{case}: launch_app started the installed product", str(answers.get(5)))
    check(status == 0, f"{case}: close from the page ends the program with status 0", f"status {status}")


def main():
    precondition(BUILD.setup_exe.is_file() and (BUILD.test_bin / "planted-dll.dll").is_file(),
                 f"the build made {BUILD.setup_exe.name} and planted-dll.dll")
    part("the file", check_the_file)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="planted-", dir=PREFIX / "drive_c"))
    with wine_on_display() as (display, env):
        part("the planted DLL's mark", check_the_mark, env, scratch)
        part("the missing-runtime dialog", run_missing_runtime, display, env, scratch, PLANTED)
        part("the window", run_window, env, scratch, PLANTED)
    if failed:
        print(f"  (the folders, traces and logs are kept in {scratch})", flush=True)
    else:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    given = 3 if len(sys.argv) > 3 else 2
    BUILD.use(*script_arguments("planted_dll_checks.py BIN_DIR WINE_TESTS_DIR [SETUP_EXE]", given)[0])
    sys.exit(run_checks(f"planted-DLL checks of {BUILD.setup_exe.name}", main))
