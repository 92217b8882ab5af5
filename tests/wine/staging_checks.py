#!/usr/bin/env python3
"""Checks of the staging folder under Wine on the temporary folders and file systems real users have, run by
tests/wine/run.sh:

- a folder left at the staging name whose entries have paths of 264 characters or more, where Wine's
  GetFinalPathNameByHandleW fails;
- a file system that cannot name its entries, as RAM disks may not (quillmark-bridge-unnamed.exe, whose name
  query answers 1 or 50);
- an anti-malware scanner that holds the new installer without sharing it for a moment
  (quillmark-bridge-scanned.exe with scanner.exe).

Usage: staging_checks.py BIN_DIR TEST_BIN_DIR
"""

import re
import stat
import sys

from check_harness import BUILD, check, part, run_checks, script_arguments
from checks import answer_of, bridge, bridge_planted, events_of, unix_path, wine, windows_env

INSTALL = {"id": 1, "cmd": "install", "args": {"desktopShortcut": True}}
BOTH = ["permission", "installing"]


def unnamed_volume_bridge():
    return BUILD.test_bin / "quillmark-bridge-unnamed.exe"


def scanned_bridge():
    return BUILD.test_bin / "quillmark-bridge-scanned.exe"


def set_temp(folder):
    # Wine takes TMP and TEMP from HKCU\Environment for each new process, not from the Unix environment.
    for name in ("TMP", "TEMP"):
        wine("reg", "add", r"HKCU\Environment", "/v", name, "/t", "REG_SZ", "/d", folder, "/f", check_rc=True)


def staging_folders(folder):
    return sorted(p.name for p in folder.glob("QuillmarkSetup-*"))


def installed(lines):
    return answer_of(lines, 1) == {"id": 1, "ok": None} and events_of(lines) == BOTH


def long_paths_in_a_leftover():
    # Wine's GetFinalPathNameByHandleW fails for paths of about 264 characters or more, as Windows' does on
    # volumes the mount manager cannot name: checks that asked it could not clear such a folder, and every
    # later attempt found the staging name taken.
    print("a folder left at the staging name with paths of 264 characters or more", flush=True)
    temp = windows_env("TEMP")
    deepest = []

    def plant_deep(folder):
        deep, length = folder, len(temp) + 1 + len(folder.name)
        while length < 300:
            deep, length = deep / "a folder deep in a tree", length + 1 + len("a folder deep in a tree")
        deep.mkdir(parents=True)
        (deep / "kept.txt").write_bytes(b"left over")
        (folder / "Quillmark installer.exe").write_bytes(b"an old installer")
        deepest.append(length + len("\\kept.txt"))

    lines = bridge_planted(unix_path(temp), plant_deep, INSTALL)
    check(installed(lines) and staging_folders(unix_path(temp)) == [],
          f"paths of {deepest[0]} characters in it: the folder is cleared, the install runs and nothing is left",
          f"{lines} {staging_folders(unix_path(temp))}")


def file_system_without_names():
    temp_folder = unix_path(windows_env("TEMP"))

    def plant_leftover(folder):
        (folder / "old" / "deeper").mkdir(parents=True)
        (folder / "Quillmark installer.exe").write_bytes(b"an old installer")
        read_only = folder / "old" / "deeper" / "kept.txt"
        read_only.write_bytes(b"read-only")
        read_only.chmod(stat.S_IRUSR)

    for code in ("1", "50"):
        print(f"a file system whose name query answers {code}", flush=True)
        env = {"QUILLMARK_NAME_QUERY_ERROR": code}
        lines = bridge(INSTALL, env_extra=env, program=unnamed_volume_bridge())
        check(installed(lines), f"name query failing with {code}: the install stages, runs and answers null",
              str(lines))
        check(staging_folders(temp_folder) == [], f"name query failing with {code}: the staging folder is gone",
              str(staging_folders(temp_folder)))
        lines = bridge_planted(temp_folder, plant_leftover, INSTALL, env_extra=env, program=unnamed_volume_bridge())
        check(installed(lines) and staging_folders(temp_folder) == [],
              f"name query failing with {code}: a folder left at the staging name is cleared, then the install runs",
              f"{lines} {staging_folders(temp_folder)}")


def scanner_holding_the_installer():
    temp_folder = unix_path(windows_env("TEMP"))
    busy = re.compile(r"Could not prepare the installer: .+ \(os error 32\)")
    for hold_ms, expect_install in ((1000, True), (4000, False)):
        print(f"a scanner holding the staged installer for {hold_ms} ms", flush=True)
        lines = bridge(INSTALL, env_extra={"QUILLMARK_SCANNER_HOLD_MS": str(hold_ms)}, program=scanned_bridge())
        if expect_install:
            check(installed(lines), "held for 1 s: the install waits for the scanner and runs", str(lines))
        else:
            error = answer_of(lines, 1).get("err", "")
            check(busy.fullmatch(error) is not None and events_of(lines) == [],
                  "held for longer than the retries: the sharing violation's sentence, and no prompt", str(lines))
        check(staging_folders(temp_folder) == [], f"held for {hold_ms} ms: the staging folder is gone afterwards",
              str(staging_folders(temp_folder)))


def main():
    BUILD.use(*script_arguments("staging_checks.py BIN_DIR TEST_BIN_DIR", 2)[0])
    part("long paths in a leftover", long_paths_in_a_leftover)
    part("a file system without names", file_system_without_names)
    part("a scanner holding the installer", scanner_holding_the_installer)


if __name__ == "__main__":
    sys.exit(run_checks("staging checks", main))
