#!/usr/bin/env python3
"""End-to-end checks of quillmark-bridge.exe under Wine (a 64-bit prefix), run by tests/wine/run.sh.

Every request goes to the real Win32 filling of the seams: RegGetValueW, GetEnvironmentVariableW,
GetFileAttributesW, CreateProcessW with overlapped pipe reads (our tasklist.exe), ShellExecuteExW "runas"
on the stand-in inner installer (an NSIS installer, 32-bit where Wine's 32-bit side starts),
ShellExecuteW, and the staging folder under the user's temporary folder.

Usage: checks.py BIN_DIR TEST_BIN_DIR   (WINEPREFIX and the other Wine variables come from the environment)
"""

import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from check_harness import (BUILD, LAUNCH_FAILURE, PREFIX, PRODUCT_KEY, ROOT, UNINSTALL_KEY, VERSION, WINE,
                           CheckFailed, check, part, precondition, run_checks, script_arguments, within)

sys.path.append(str(ROOT / "tests" / "bridge"))
# The links the Linux bridge tests plant too.
from planted_links import link_cases, outside_folder, snapshot  # noqa: E402

# How long the inner installer waits before it starts, where a check watches it run.
DELAY = "QUILLMARK_TEST_INSTALLER_DELAY_MS"

EXIT2_TEXT = "Setup could not finish. If Quillmark is open, close it and try again."

def run_wine(args, env_extra=None, stdin_bytes=b"", timeout=60, during=None):
    """Runs wine64 with `args`; gives (exit status, stdout bytes, stderr bytes).

    Output goes to files, not pipes: Wine's service processes and programs started from the bridge may
    inherit its output handles and would keep a pipe open long after the program itself has ended."""
    env = dict(os.environ)
    env.update(env_extra or {})
    with tempfile.TemporaryFile() as stdin_file, tempfile.TemporaryFile() as out, \
            tempfile.TemporaryFile() as err:
        stdin_file.write(stdin_bytes)
        stdin_file.seek(0)
        process = subprocess.Popen([WINE, *args], stdin=stdin_file, stdout=out, stderr=err, env=env)
        deadline = time.monotonic() + timeout
        while process.poll() is None:
            if during:
                during()
            if time.monotonic() > deadline:
                process.kill()
                raise CheckFailed(f"wine64 {' '.join(args)} did not finish within {timeout} s")
            time.sleep(0.05)
        out.seek(0)
        err.seek(0)
        return process.returncode, out.read(), err.read()


class WineResult:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


def wine(*args, env_extra=None, timeout=60, check_rc=False):
    result = WineResult(*run_wine(list(args), env_extra=env_extra, timeout=timeout))
    if check_rc and result.returncode != 0:
        raise CheckFailed(f"wine64 {' '.join(args)} failed with {result.returncode}: "
                          f"{result.stdout!r} {result.stderr!r}")
    return result


def windows_env(name):
    out = wine("cmd", "/c", f"echo %{name}%", check_rc=True).stdout.decode("utf-8", "replace")
    return out.strip()


def unix_path(windows_path):
    """C:\\a\\b -> $WINEPREFIX/drive_c/a/b (drive C only, which is all these checks use)."""
    if windows_path[:2].upper() != "C:":
        raise CheckFailed(f"not on drive C: {windows_path}")
    rest = windows_path[2:].replace("\\", "/").lstrip("/")
    return PREFIX / "drive_c" / rest


def bridge(*requests, env_extra=None, timeout=120, during=None, program=None):
    """Sends the requests as JSON lines, closes stdin, gives the parsed answer lines in order.

    `during`, if given, is called again and again while the bridge runs (for watching the staging folder)."""
    text = "".join(json.dumps(r, separators=(",", ":")) + "\n" for r in requests)
    _, out, _ = run_wine([str(program or BUILD.bridge)], env_extra=env_extra, stdin_bytes=text.encode(),
                         timeout=timeout, during=during)
    raw = out.decode("utf-8")
    lines = [line for line in raw.split("\n") if line]
    return [(line, json.loads(line)) for line in lines]


def bridge_planted(temp_folder, plant, request, env_extra=None, timeout=120, during=None, program=None):
    """Starts the bridge, finds its process id with the task list, lets `plant` lay out entries at its staging
    folder's name (a Unix path), then sends one request; gives the parsed lines."""
    env = dict(os.environ)
    env.update(env_extra or {})
    program = program or BUILD.bridge
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([WINE, str(program)], stdin=subprocess.PIPE, stdout=out, stderr=err, env=env)
        try:
            pid = None
            deadline = time.monotonic() + 30
            while pid is None and time.monotonic() < deadline:
                listed = task_list(program.name)
                found = re.search(rf'^"{re.escape(program.name)}","(\d+)"', listed, re.M)
                pid = int(found.group(1)) if found else None
            if pid is None:
                raise CheckFailed("the bridge never showed in the task list")
            plant(temp_folder / f"QuillmarkSetup-{pid}")
            process.stdin.write((json.dumps(request, separators=(",", ":")) + "\n").encode())
            process.stdin.close()
            deadline = time.monotonic() + timeout
            while process.poll() is None:
                if during:
                    during()
                if time.monotonic() > deadline:
                    raise CheckFailed(f"the bridge did not finish within {timeout} s")
                time.sleep(0.05)
        finally:
            if process.poll() is None:
                process.kill()
        out.seek(0)
        return [(line, json.loads(line)) for line in out.read().decode("utf-8").split("\n") if line]


def answer_of(lines, request_id):
    found = [message for _, message in lines if message.get("id") == request_id]
    if len(found) != 1:
        raise CheckFailed(f"expected exactly one answer for id {request_id}, got {lines}")
    return found[0]


def events_of(lines):
    return [message["payload"] for _, message in lines if message.get("event") == "setup-stage"]


def setup_info():
    lines = bridge({"id": 1, "cmd": "setup_info"})
    return answer_of(lines, 1)["ok"]


def app_running():
    return answer_of(bridge({"id": 1, "cmd": "app_running"}), 1)["ok"]


def reg_value(key, name, view=64):
    """(type, data) of a registry value read with Wine's reg.exe, or None."""
    args = ["reg", "query", key, f"/reg:{view}"] + (["/ve"] if name is None else ["/v", name])
    result = wine(*args)
    if result.returncode != 0:
        return None
    label = "(Default)" if name is None else name
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        match = re.match(r"^\s+(.+?)\s+(REG_\w+)\s+(.*?)\r?$", line)
        if match and match.group(1) == label:
            return match.group(2), match.group(3)
    return None


def reg_add(key, name, data, view=64):
    """Writes a string value; name None is the key's default value."""
    value = ["/ve"] if name is None else ["/v", name]
    wine("reg", "add", key, *value, "/t", "REG_SZ", "/d", data, "/f", f"/reg:{view}", check_rc=True)


def reg_delete_key(key, view=64):
    wine("reg", "delete", key, "/f", f"/reg:{view}")


def reg_key_exists(key, view=64):
    return wine("reg", "query", key, f"/reg:{view}").returncode == 0


def task_list(name="quillmark.exe"):
    return wine("tasklist", "/FI", f"IMAGENAME eq {name}", "/NH", "/FO", "CSV").stdout.decode(
        "utf-8", "replace")


def is_shell_link(path):
    data = path.read_bytes()
    # A shell link: header size 0x4C, then CLSID 00021401-0000-0000-C000-000000000046.
    return data[:4] == b"\x4c\x00\x00\x00" and data[4:20] == bytes.fromhex("0114020000000000c000000000000046")


def main():
    (bin_dir, test_bin), _ = script_arguments("checks.py BIN_DIR TEST_BIN_DIR", 2)
    BUILD.use(bin_dir, test_bin)
    temp_folder = unix_path(windows_env("TEMP"))
    program_files = windows_env("ProgramW6432")
    default_dir = program_files + "\\Quillmark"
    install_root = unix_path(default_dir)
    start_menu_link = unix_path(windows_env("ProgramData")) / "Microsoft/Windows/Start Menu/Programs/Quillmark.lnk"
    desktop_link = unix_path(windows_env("PUBLIC")) / "Desktop/Quillmark.lnk"
    print(f"  ..  ProgramW6432={program_files!r}, temp folder {temp_folder}", flush=True)

    def staging_folders():
        return sorted(p.name for p in temp_folder.glob("QuillmarkSetup-*"))

    # ---- A clean machine ------------------------------------------------------------------------------------
    print("clean prefix", flush=True)
    lines = bridge({"id": 1, "cmd": "setup_info"}, {"id": 2, "cmd": "app_running"})
    expected = (f'{{"id":1,"ok":{{"version":"{VERSION}","installed":null,"install_dir":'
                + json.dumps(default_dir) + ',"app_running":false}}')
    check(lines[0][0] == expected, "setup_info on a clean prefix gives the exact SetupInfo text",
          f"got {lines[0][0]!r}, expected {expected!r}")
    precondition(default_dir == "C:\\Program Files\\Quillmark",
                 "Wine's ProgramW6432 makes C:\\Program Files\\Quillmark", default_dir)
    check(answer_of(lines, 2) == {"id": 2, "ok": False}, "app_running is false with no product running")

    lines = bridge({"id": 1, "cmd": "open_link", "args": {"url": "http://x"}},
                   {"id": 2, "cmd": "open_link", "args": {"url": "HTTPS://example.com/"}},
                   {"id": 3, "cmd": "open_link", "args": {"url": "https://example.com/a b"}},
                   {"id": 4, "cmd": "open_link", "args": {"url": "https://example.com/legal/licence/"}},
                   {"id": 5, "cmd": "open_link", "args": {}})
    check(answer_of(lines, 1) == {"id": 1, "err": "bad link"}, 'open_link "http://x" gives "bad link"')
    check(answer_of(lines, 2) == {"id": 2, "err": "bad link"}, "open_link with a capital scheme gives bad link")
    check(answer_of(lines, 3) == {"id": 3, "err": "bad link"}, "open_link with a space gives bad link")
    check(answer_of(lines, 4) == {"id": 4, "ok": None}, "open_link with an https address resolves with null")
    check(answer_of(lines, 5) == {"id": 5, "err": "invalid args `url` for command `open_link`: "
                                               "command open_link missing required key url"},
          "open_link without url gives the argument error")

    lines = bridge({"id": 1, "cmd": "launch_app"}, {"id": 2, "cmd": "install", "args": {}},
                   {"id": 3, "cmd": "Install", "args": {"desktopShortcut": True}})
    check(answer_of(lines, 1) == {"id": 1, "err": LAUNCH_FAILURE},
          "launch_app with no product anywhere gives the launch failure sentence")
    check(answer_of(lines, 2) == {"id": 2, "err": "invalid args `desktopShortcut` for command `install`: "
                                               "command install missing required key desktopShortcut"},
          "install without desktopShortcut gives the argument error")
    check(answer_of(lines, 3) == {"id": 3, "err": "Command Install not found"}, "command names are exact")
    check(events_of(lines) == [] and staging_folders() == [], "no stage event and nothing staged on those errors")

    # ---- Install with a desktop shortcut ----------------------------------------------------------------------
    print("install, desktop shortcut", flush=True)
    seen_staged = set()

    def watch_staging():
        for folder in temp_folder.glob("QuillmarkSetup-*"):
            if (folder / "Quillmark installer.exe").exists():
                seen_staged.add(folder.name)

    started = time.monotonic()
    lines = bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}},
                   {"id": 2, "cmd": "app_running"},
                   env_extra={DELAY: "2500"}, during=watch_staging)
    print(f"  ..  install took {time.monotonic() - started:.1f} s", flush=True)
    check(events_of(lines) == ["permission", "installing"], 'events "permission" then "installing"',
          str(lines))
    check(lines[-1][1] == {"id": 1, "ok": None}, "install answers null, after everything else", str(lines))
    check([m for _, m in lines].index(answer_of(lines, 2)) < len(lines) - 1 and answer_of(lines, 2)["ok"] is False,
          "app_running is answered while the install runs")
    check(len(seen_staged) == 1 and re.fullmatch(r"QuillmarkSetup-\d+", next(iter(seen_staged))),
          "the installer was staged as QuillmarkSetup-<pid>\\Quillmark installer.exe in the temp folder",
          str(seen_staged))
    check(staging_folders() == [], "the staging folder is gone afterwards", str(staging_folders()))
    check((install_root / "quillmark.exe").is_file() and (install_root / "uninstall.exe").is_file(),
          "quillmark.exe and uninstall.exe are in the installation folder")
    check((install_root / "quillmark.exe").read_bytes() == (BUILD.bin / "quillmark.exe").read_bytes(),
          "the installed quillmark.exe is the stand-in product")
    check((install_root / "uninstall.exe").read_bytes()[:2] == b"MZ", "uninstall.exe is a Windows program")
    expected_values = {
        "DisplayName": ("REG_SZ", "Quillmark"),
        "Publisher": ("REG_SZ", "Quillmark"),
        "DisplayVersion": ("REG_SZ", VERSION),
        "InstallLocation": ("REG_SZ", f'"{default_dir}"'),
        "DisplayIcon": ("REG_SZ", f'"{default_dir}\\quillmark.exe"'),
        "UninstallString": ("REG_SZ", f'"{default_dir}\\uninstall.exe"'),
        "MainBinaryName": ("REG_SZ", "quillmark.exe"),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    for name, value in expected_values.items():
        check(reg_value(UNINSTALL_KEY, name) == value, f"uninstall entry {name} = {value[1]}",
              str(reg_value(UNINSTALL_KEY, name)))
    size = reg_value(UNINSTALL_KEY, "EstimatedSize")
    installed_kib = sum(p.stat().st_size for p in install_root.iterdir()) // 1024
    check(size is not None and size[0] == "REG_DWORD" and int(size[1], 16) == installed_kib,
          f"EstimatedSize is a DWORD, the installed files' {installed_kib} KiB", str(size))
    check(reg_value(PRODUCT_KEY, None) == ("REG_SZ", default_dir), "HKLM\\Software\\Quillmark\\Quillmark = folder")
    check(not reg_key_exists(UNINSTALL_KEY, view=32) and not reg_key_exists(PRODUCT_KEY, view=32),
          "the installer wrote both keys in the 64-bit view only (SetRegView 64)")
    check(start_menu_link.is_file() and is_shell_link(start_menu_link), "Start menu Quillmark.lnk is a shell link")
    check(desktop_link.is_file() and is_shell_link(desktop_link), "all-users desktop Quillmark.lnk is a shell link")
    lines = bridge({"id": 1, "cmd": "setup_info"})
    expected = (f'{{"id":1,"ok":{{"version":"{VERSION}","installed":"{VERSION}","install_dir":'
                + json.dumps(default_dir) + ',"app_running":false}}')
    check(lines[0][0] == expected, f"setup_info now reports {VERSION} in the registered folder", lines[0][0])

    # ---- Install without a desktop shortcut -----------------------------------------------------------------
    print("install, no desktop shortcut", flush=True)
    lines = bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": False}})
    check(events_of(lines) == ["permission", "installing"] and answer_of(lines, 1) == {"id": 1, "ok": None},
          "install with false answers null after both events", str(lines))
    check(not desktop_link.exists(), "/NODESKTOP removed the desktop shortcut")
    check(start_menu_link.is_file(), "the Start menu shortcut stays")
    check(staging_folders() == [], "the staging folder is gone afterwards")

    # ---- Launching, and the product running ------------------------------------------------------------------
    print("launch and running product", flush=True)
    lines = bridge({"id": 1, "cmd": "launch_app"})
    check(answer_of(lines, 1) == {"id": 1, "ok": None}, "launch_app after install resolves with null")
    check(within(lambda: "quillmark.exe" in task_list().lower(), 15, 0.3),
          "quillmark.exe runs afterwards (seen by tasklist)", task_list())
    listed = task_list()
    precondition(re.search(r'^"quillmark\.exe","\d+","Console","\d+","[\d,]+ K"\r?$', listed, re.M) is not None,
                 "our tasklist prints a Windows-style CSV line", repr(listed))
    check(app_running() is True, "app_running is true while quillmark.exe runs")
    info = setup_info()
    check(info["app_running"] is True and info["installed"] == VERSION, "setup_info reports it running")

    lines = bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
    check(events_of(lines) == ["permission", "installing"], "install while running: both events")
    check(answer_of(lines, 1) == {"id": 1, "err": EXIT2_TEXT}, "install while running gives the exit-2 sentence",
          str(lines))
    check(not desktop_link.exists(), "the aborted install wrote no desktop shortcut")
    check(staging_folders() == [], "the staging folder is gone afterwards")

    # "_?=<folder>" keeps NSIS's uninstaller from handing over to a copy of itself, so that its own code is seen.
    # It must end the command line unquoted; Wine quotes each argument that holds a space, so it goes in words.
    before = (snapshot(install_root), start_menu_link.exists(), reg_value(UNINSTALL_KEY, "InstallLocation"),
              reg_value(PRODUCT_KEY, None))
    status = wine(f"{default_dir}\\uninstall.exe", "/S", *f"_?={default_dir}".split(" ")).returncode
    after = (snapshot(install_root), start_menu_link.exists(), reg_value(UNINSTALL_KEY, "InstallLocation"),
             reg_value(PRODUCT_KEY, None))
    check(status == 2 and after == before,
          "the uninstaller run while quillmark.exe runs ends with 2 and removes nothing", f"status {status}")

    wine("taskkill", "/F", "/IM", "quillmark.exe")
    precondition(within(lambda: "quillmark.exe" not in task_list().lower(), 10, 0.3), "quillmark.exe has been ended")
    check(app_running() is False, "app_running is false again")

    # ---- The inner installer's failures ------------------------------------------------------------------------
    # Anything but exactly "/S" or "/S /NODESKTOP" (NSIS's own "/D=<folder>" among them) ends it with 3 before it
    # changes anything; a recorded folder it cannot make ends it with 4, which the setup reports as a failure, not
    # as the product being open.
    print("inner installer failures", flush=True)

    state_parts = ("the installation folder", "the desktop shortcut", "the Start menu shortcut", "InstallLocation",
                   "the recorded folder")

    def machine_state():
        return (snapshot(install_root), desktop_link.exists(), start_menu_link.exists(),
                reg_value(UNINSTALL_KEY, "InstallLocation"), reg_value(PRODUCT_KEY, None))

    def changed_since(before):
        """The parts of the machine that differ from `before`, read once more a second later where they seem to
        differ: under heavy load one reading once differed after an installer that had ended with 3 in its start,
        before it can change anything."""
        now = machine_state()
        if now != before:
            time.sleep(1)
            now = machine_state()
        return [part for part, was, new in zip(state_parts, before, now) if was != new]

    before = machine_state()
    for arguments in ([], ["/s"], ["/S", "/nodesktop"], ["/NODESKTOP"], ["/S", "/NODESKTOP", "/S"], ["/S", "/X"],
                      ["/S", "/D=C:\\QM Given"]):
        status = wine(str(BUILD.bin / "quillmark-installer.exe"), *arguments).returncode
        changed = changed_since(before)
        check(status == 3 and not changed, f"the inner installer run with {arguments} ends with 3 and changes nothing",
              f"status {status}, changed: {changed}")

    blocked = "C:\\QM Blocked"
    unix_path(blocked).write_bytes(b"a file where the folder should be")
    reg_add(PRODUCT_KEY, None, blocked)
    before = machine_state()
    lines = bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
    check(events_of(lines) == ["permission", "installing"]
          and answer_of(lines, 1) == {"id": 1, "err": "Setup could not finish (code 4). Restart your PC and try again."},
          "a recorded folder that cannot be made gives the code-4 sentence", str(lines))
    changed = changed_since(before)
    check(not changed, "the failed install changed nothing", f"changed: {changed}")
    check(staging_folders() == [], "the staging folder is gone after the failed run")
    reg_add(PRODUCT_KEY, None, default_dir)

    # Each later step that cannot be done ends it with that step's code. A view of quillmark.exe mapped by another
    # program leaves it open for writing (so it does not count as in use) but not for emptying.
    @contextlib.contextmanager
    def mapped_product():
        with tempfile.TemporaryFile() as out:
            viewer = subprocess.Popen([WINE, str(BUILD.test_bin / "mapped-view.exe"), f"{default_dir}\\quillmark.exe"],
                                      stdin=subprocess.PIPE, stdout=out, stderr=subprocess.DEVNULL)
            try:
                precondition(within(lambda: out.seek(0) == 0 and out.read().startswith(b"mapped"), 30, 0.3),
                             "another program maps a view of quillmark.exe", out.read().decode("utf-8", "replace"))
                yield
            finally:
                viewer.stdin.close()
                viewer.wait(timeout=30)

    @contextlib.contextmanager
    def folder_at(path):
        """A folder at `path` for the while, what was there put back afterwards."""
        moved = path.with_name(path.name + ".away")
        if path.exists():
            path.rename(moved)
        path.mkdir()
        try:
            yield
        finally:
            path.rmdir()
            if moved.exists():
                moved.rename(path)

    @contextlib.contextmanager
    def volatile_product_key():
        reg_delete_key(r"HKLM\Software\Quillmark")
        made = wine(str(BUILD.test_bin / "volatile-key.exe"), r"Software\Quillmark")
        precondition(made.returncode == 0, "HKLM\\Software\\Quillmark is made a volatile key", str(made.stdout))
        try:
            yield
        finally:
            reg_delete_key(r"HKLM\Software\Quillmark")
            reg_add(PRODUCT_KEY, None, default_dir)

    failures = [
        (5, "a view of quillmark.exe mapped elsewhere", ["/S"], mapped_product),
        (6, "a folder at uninstall.exe's name", ["/S"], lambda: folder_at(install_root / "uninstall.exe")),
        (7, "HKLM\\Software\\Quillmark a volatile key", ["/S"], volatile_product_key),
        (8, "a folder at the Start menu shortcut's name", ["/S"], lambda: folder_at(start_menu_link)),
        (8, "a folder at the desktop shortcut's name, with /NODESKTOP", ["/S", "/NODESKTOP"],
         lambda: folder_at(desktop_link)),
    ]
    def installer_fails(code, cause, arguments, arranged):
        with arranged():
            status = wine(str(BUILD.bin / "quillmark-installer.exe"), *arguments).returncode
        check(status == code, f"{cause}: the inner installer ends with {code}", f"status {status}")

    for code, cause, arguments, arranged in failures:
        part(cause, installer_fails, code, cause, arguments, arranged)

    # ---- The uninstaller ---------------------------------------------------------------------------------------
    # NSIS's uninstaller starts a copy of itself from the temporary folder and ends at once: the copy does the work.
    def uninstall(folder):
        wine(f"{folder}\\uninstall.exe", "/S", check_rc=True)
        leftovers = lambda: [what for what, present in (
            ("the folder", unix_path(folder).exists()), ("the Start menu shortcut", start_menu_link.exists()),
            ("the desktop shortcut", desktop_link.exists()),
            ("the uninstall entry", reg_key_exists(UNINSTALL_KEY) or reg_key_exists(UNINSTALL_KEY, view=32)),
            ("HKLM\\Software\\Quillmark", reg_key_exists(r"HKLM\Software\Quillmark")
             or reg_key_exists(r"HKLM\Software\Quillmark", view=32))) if present]
        within(lambda: not leftovers(), 30, 0.3)
        return leftovers()

    print("uninstaller", flush=True)
    lines = bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
    check(answer_of(lines, 1) == {"id": 1, "ok": None} and desktop_link.exists(), "installed again, both shortcuts")
    left = uninstall(default_dir)
    check(left == [], "uninstall.exe /S leaves nothing of the install behind", str(left))
    info = setup_info()
    check((info["installed"], info["install_dir"]) == (None, default_dir), "setup_info finds nothing installed",
          str(info))

    # ---- A folder recorded by an earlier installation ------------------------------------------------------------
    print("recorded installation folder", flush=True)
    recorded = "C:\\QM Recorded\\Quillmark"
    reg_add(PRODUCT_KEY, None, recorded)
    lines = bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": False}})
    check(answer_of(lines, 1) == {"id": 1, "ok": None}, "install with a recorded folder answers null", str(lines))
    check((unix_path(recorded) / "quillmark.exe").is_file() and (unix_path(recorded) / "uninstall.exe").is_file()
          and not install_root.exists(), "the files are in the recorded folder, none in Program Files")
    check(reg_value(UNINSTALL_KEY, "InstallLocation") == ("REG_SZ", f'"{recorded}"')
          and reg_value(PRODUCT_KEY, None) == ("REG_SZ", recorded), "the entry and the recorded folder name it")
    check(not desktop_link.exists() and start_menu_link.is_file(), "only the Start menu shortcut was made")
    info = setup_info()
    check((info["installed"], info["install_dir"]) == (VERSION, recorded), "setup_info reports the recorded folder",
          str(info))
    left = uninstall(recorded)
    check(left == [], "its uninstaller leaves nothing behind either", str(left))
    check(unix_path("C:\\QM Recorded").is_dir(), "the folder above the installation folder stays")

    # The checks below start from the default installation.
    lines = bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
    check(answer_of(lines, 1) == {"id": 1, "ok": None} and (install_root / "quillmark.exe").is_file(),
          "installed again in the default folder")

    # ---- The staging folder's parents --------------------------------------------------------------------
    # Wine takes TMP and TEMP from HKCU\Environment for each new process, not from the Unix environment.
    print("staging folder edges", flush=True)
    user_temp = windows_env("TEMP")

    def set_temp(folder):
        for name in ("TMP", "TEMP"):
            wine("reg", "add", r"HKCU\Environment", "/v", name, "/t", "REG_SZ", "/d", folder, "/f",
                 check_rc=True)

    try:
        set_temp("C:\QM Temp\deep\er")
        lines = bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
        check(answer_of(lines, 1) == {"id": 1, "ok": None} and events_of(lines) == ["permission", "installing"],
              "a temporary folder with missing parents is created, parents and all", str(lines))
        check(unix_path("C:\QM Temp\deep\er").is_dir()
              and not list(unix_path("C:\QM Temp\deep\er").glob("QuillmarkSetup-*")),
              "only the staging folder itself is removed afterwards")

        unix_path("C:\QM File").write_bytes(b"not a folder")
        set_temp("C:\QM File")
        lines = bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
        error = answer_of(lines, 1).get("err", "")
        match = re.fullmatch(r"Could not prepare the installer: (.+) \(os error 183\)", error)
        check(match is not None and events_of(lines) == [],
              "a file where a folder must be fails with 183 (\"Could not prepare the installer\"), no event",
              str(lines))
        check(match.group(1) == match.group(1).rstrip(" \t\r\n") and "\n" not in match.group(1),
              "the system's message (FormatMessageW) has its trailing line break removed", repr(error))
    finally:
        set_temp(user_temp)

    # ---- Entries planted at the staging folder's name ----------------------------------------------------------
    # Wine shows a link as what it leads to and deletes or renames through it, so the Win32 filling leaves any
    # link it meets and makes nothing in a folder it could not clear: the call fails as for a taken name.
    print("planted entries at the staging names", flush=True)
    outside = outside_folder(unix_path("C:\\QM Outside"))
    outside_before = snapshot(outside)
    installer_name = "Quillmark installer.exe"
    # A link at the folder's name is left and the name stays taken; a folder holding a link cannot be cleared, so
    # it is moved aside whole, link and all, and the install goes on in a new folder.
    for what, plant in link_cases(outside):
        planted = []
        lines = bridge_planted(temp_folder, lambda folder: (planted.append(folder), plant(folder)),
                               {"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
        if not planted[0].is_symlink():
            aside = list(planted[0].parent.glob(planted[0].name + ".old-*"))
            outcome = (answer_of(lines, 1) == {"id": 1, "ok": None} and len(aside) == 1
                       and any(entry.is_symlink() for entry in aside[0].iterdir()))
            said = "the folder is moved aside unchanged and the install runs"
        else:
            outcome = len(lines) == 1 and re.fullmatch(r"Could not prepare the installer: .+ \(os error 183\)",
                                                        lines[0][1].get("err", ""))
            said = "nothing is staged or started"
        check(outcome and snapshot(outside) == outside_before, f"{what}: nothing outside is touched and {said}",
              str(lines))
        folder = planted[0]
        for left in [folder, *folder.parent.glob(folder.name + ".old-*")]:
            if left.is_symlink():
                left.unlink()
            elif left.exists():
                shutil.rmtree(left)

    dll_seen_during_run = []

    def plant_old_folder(folder):
        folder.mkdir()
        (folder / installer_name).write_bytes(b"old installer")
        (folder / "version.dll").write_bytes(b"planted")
        dll_seen_during_run.append(folder / "version.dll")

    def watch_dll():
        # Seen when the DLL is still there once the new installer has been written beside it.
        try:
            dll = dll_seen_during_run[0]
            if dll.exists() and (dll.parent / installer_name).stat().st_size > 1000:
                dll_seen_during_run.append("seen")
        except (IndexError, OSError):
            pass

    lines = bridge_planted(temp_folder, plant_old_folder, {"id": 1, "cmd": "install", "args": {"desktopShortcut": True}},
                           env_extra={DELAY: "1500"}, during=watch_dll)
    check(answer_of(lines, 1) == {"id": 1, "ok": None} and events_of(lines) == ["permission", "installing"],
          "a folder left at the staging folder's name is cleared and made afresh", str(lines))
    check("seen" not in dll_seen_during_run, "a DLL planted beside the old installer is gone before the start")
    check(staging_folders() == [], "the staging folder is gone afterwards", str(staging_folders()))

    # ---- The path probe follows links ------------------------------------------------------------------------
    linked = unix_path("C:\\QM Linked")
    linked.mkdir(parents=True, exist_ok=True)
    (linked / "quillmark.exe").symlink_to(linked / "nowhere.exe")
    reg_add(UNINSTALL_KEY, "InstallLocation", "C:\\QM Linked")
    info = setup_info()
    check((info["installed"], info["install_dir"]) == (None, default_dir),
          "a quillmark.exe link that leads nowhere counts as absent", str(info))
    (linked / "real.exe").write_bytes(b"MZ")
    (linked / "quillmark.exe").unlink()
    (linked / "quillmark.exe").symlink_to(linked / "real.exe")
    info = setup_info()
    check((info["installed"], info["install_dir"]) == (VERSION, "C:\\QM Linked"),
          "a quillmark.exe link to a file counts as present", str(info))
    reg_add(UNINSTALL_KEY, "InstallLocation", f'"{default_dir}"')

    # ---- Registry views and the 2,048-byte buffer of RegGetValueW ----------------------------------------------
    print("registry views and limits", flush=True)
    qm32 = "C:\\QM32"
    unix_path(qm32).mkdir(parents=True, exist_ok=True)
    (unix_path(qm32) / "quillmark.exe").write_bytes(b"MZ")
    reg_add(UNINSTALL_KEY, "InstallLocation", qm32, view=32)
    reg_add(UNINSTALL_KEY, "DisplayVersion", "0.9.0", view=32)
    info = setup_info()
    check((info["installed"], info["install_dir"]) == ("0.9.0", qm32),
          "the 32-bit view is read first (RRF_SUBKEY_WOW6432KEY)", str(info))
    reg_delete_key(UNINSTALL_KEY)
    info = setup_info()
    check((info["installed"], info["install_dir"]) == ("0.9.0", qm32),
          "values only in the 32-bit view, as 32-bit installers without SetRegView 64 leave them, are found", str(info))
    reg_add(UNINSTALL_KEY, "InstallLocation", f'"{default_dir}"')
    reg_add(UNINSTALL_KEY, "DisplayVersion", VERSION)
    reg_add(UNINSTALL_KEY, "InstallLocation", '  "" ', view=32)
    info = setup_info()
    check((info["installed"], info["install_dir"]) == ("0.9.0", default_dir),
          "a blank 32-bit value falls through to the 64-bit one, each value on its own", str(info))
    reg_delete_key(UNINSTALL_KEY, view=32)

    edge = "C:\\QM Edge"
    unix_path(edge).mkdir(parents=True, exist_ok=True)
    (unix_path(edge) / "quillmark.exe").write_bytes(b"MZ")
    reg_add(UNINSTALL_KEY, "InstallLocation", '"' + edge + '"' + " " * (1023 - len(edge) - 2))
    info = setup_info()
    check((info["installed"], info["install_dir"]) == (VERSION, edge),
          "a 1,023-unit InstallLocation is read whole through RegGetValueW", str(info))
    reg_add(UNINSTALL_KEY, "InstallLocation", '"' + edge + '"' + " " * (1024 - len(edge) - 2))
    info = setup_info()
    check((info["installed"], info["install_dir"]) == (None, default_dir),
          "a 1,024-unit InstallLocation counts as absent", str(info))

    # ---- Launch failure -------------------------------------------------------------------------------------
    reg_add(UNINSTALL_KEY, "InstallLocation", "C:\\Nowhere")
    (install_root / "quillmark.exe").rename(install_root / "quillmark.exe.away")
    lines = bridge({"id": 1, "cmd": "launch_app"})
    check(answer_of(lines, 1) == {"id": 1, "err": LAUNCH_FAILURE},
          "launch_app with no executable in either folder gives the launch failure sentence")


if __name__ == "__main__":
    sys.exit(run_checks("Wine checks", main))
