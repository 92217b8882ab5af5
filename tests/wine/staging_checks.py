#!/usr/bin/env python3
"""Checks of the staging folder under Wine on the temporary folders and file systems real users have, run by
tests/wine/run.sh:

- a folder left at the staging name whose entries have paths of 264 characters or more, where Wine's
  GetFinalPathNameByHandleW fails;
- a file system that cannot name its entries, as RAM disks may not (quillmark-bridge-unnamed.exe, whose name
  query answers 1 or 50);
- an anti-malware scanner that holds the new installer without sharing it for a moment
  (quillmark-bridge-scanned.exe with scanner.exe);
- another program of the same user attacking the staged installer while the elevation prompt is up
  (quillmark-bridge-attacked.exe with attacker.exe), each attack followed by a Try again in the same process;
  among the attacks, a name the Win32 rules cannot reach and a hard link to a read-only file outside.

Usage: staging_checks.py BIN_DIR TEST_BIN_DIR
"""

import json
import os
import pathlib
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from check_harness import BUILD, CheckFailed, check, part, precondition, run_checks, script_arguments
from checks import WINE, answer_of, bridge, bridge_planted, events_of, run_wine, unix_path, wine, windows_env

INSTALL = {"id": 1, "cmd": "install", "args": {"desktopShortcut": True}}
BOTH = ["permission", "installing"]


def unnamed_volume_bridge():
    return BUILD.test_bin / "quillmark-bridge-unnamed.exe"


def scanned_bridge():
    return BUILD.test_bin / "quillmark-bridge-scanned.exe"


def attacked_bridge():
    return BUILD.test_bin / "quillmark-bridge-attacked.exe"


INSTALLER_NAME = "Quillmark installer.exe"
# What the attacker's own program leaves when it runs in the installer's place.
ATTACKER_RAN_AT = "C:\\attacker-ran.txt"


def set_temp(folder):
    # Wine takes TMP and TEMP from HKCU\Environment for each new process, not from the Unix environment.
    for name in ("TMP", "TEMP"):
        wine("reg", "add", r"HKCU\Environment", "/v", name, "/t", "REG_SZ", "/d", folder, "/f", check_rc=True)


def staging_folders(folder):
    """The staging folders in `folder`; a leftover the setup moved aside is not one."""
    return sorted(p.name for p in folder.glob("QuillmarkSetup-*") if re.fullmatch(r"QuillmarkSetup-\d+", p.name))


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
        _, out, said = run_wine([str(scanned_bridge())], env_extra={"QUILLMARK_SCANNER_HOLD_MS": str(hold_ms)},
                                stdin_bytes=(json.dumps(INSTALL) + "\n").encode(), timeout=120)
        lines = [(line, json.loads(line)) for line in out.decode("utf-8").split("\n") if line]
        told = [line.strip() for line in said.decode("utf-8", "replace").splitlines() if line.strip()]
        precondition(told and all(line == "scanner: held" for line in told),
                     f"held for {hold_ms} ms: the scanner held the staged installer", str(told))
        if expect_install:
            check(installed(lines), "held for 1 s: the install waits for the scanner and runs", str(lines))
        else:
            error = answer_of(lines, 1).get("err", "")
            check(busy.fullmatch(error) is not None and events_of(lines) == [],
                  "held for longer than the retries: the sharing violation's sentence, and no prompt", str(lines))
        check(staging_folders(temp_folder) == [], f"held for {hold_ms} ms: the staging folder is gone afterwards",
              str(staging_folders(temp_folder)))


def attacked_install(attack, env_extra, during):
    """Runs quillmark-bridge-attacked.exe with the attack named, sends an install, waits for its answer, then sends
    a second one (Try again, in the same process, not attacked); gives the lines of each and the attacker's log."""
    with tempfile.TemporaryDirectory() as scratch:
        log = pathlib.Path(scratch) / "attack.log"
        env = dict(os.environ, QUILLMARK_ATTACK=attack, QUILLMARK_ATTACK_LOG="Z:" + str(log).replace("/", "\\"),
                   **env_extra)
        out_path = pathlib.Path(scratch) / "out.jsonl"
        with open(out_path, "wb") as out:
            process = subprocess.Popen([WINE, str(attacked_bridge())], stdin=subprocess.PIPE, stdout=out,
                                       stderr=subprocess.DEVNULL, env=env)
            try:
                answers = []
                for request_id in (1, 2):
                    request = {"id": request_id, "cmd": "install", "args": {"desktopShortcut": True}}
                    process.stdin.write((json.dumps(request) + "\n").encode())
                    process.stdin.flush()
                    deadline = time.monotonic() + 120
                    while True:
                        lines = [json.loads(line) for line in out_path.read_text().splitlines() if line]
                        if any(line.get("id") == request_id for line in lines):
                            break
                        if time.monotonic() > deadline:
                            raise CheckFailed(f"{attack}: install {request_id} was not answered within 120 s")
                        during()
                        time.sleep(0.05)
                    answers.append(lines[sum(len(a) for a in answers):])
                process.stdin.close()
                process.wait(timeout=60)
            finally:
                if process.poll() is None:
                    process.kill()
        said = log.read_text().strip() if log.exists() else "(nothing)"
    return answers[0], answers[1], said


def access_lists_read_back():
    """(whether this system keeps access lists, whether the prompt finds the staged file and its folder under the
    protected access list the setup sets, what attacker.exe read): OWNER RIGHTS and the others read and execute
    only, read through GetNamedSecurityInfoW. Whether lists are kept is told by a file of attacker.exe's own that
    it seals the same way, so that a setup that stopped sealing cannot make the checks below take this system for
    one that keeps none."""
    _, _, said = attacked_install("read-acl", {}, lambda: None)
    lists = dict(re.findall(r"read-acl (file|folder|probe) (.*)", said))
    def sealed(entry):
        fields = lists.get(entry, "").split()
        return (fields[:1] == ["protected=1"] and "S-1-3-4:1200a9" in fields[1:]
                and all(field.endswith(":1200a9") for field in fields[1:]))
    return sealed("probe"), sealed("file") and sealed("folder"), said


def attacks_at_the_prompt():
    """Each attack, made while the prompt is up with every check passed, must leave the payload the only program
    that runs, nothing beside it in its folder, nothing outside changed, and a Try again that installs. What stops
    the planted entries is the access list the setup seals the folder with: where Wine keeps no access list (it
    shows one made from the Unix mode, and these checks run as root), what those cases can show here is the
    Try again and the unchanged outside; the rest is Windows' to show (README, "Staging the inner installer")."""
    temp = windows_env("TEMP").rstrip("\\")
    temp_folder = unix_path(temp)
    kept_lists, sealed, said = access_lists_read_back()
    print(f"  ..  access lists read at the prompt: {said}", flush=True)
    precondition("read-acl probe" in said, "attacker.exe sealed a file of its own and read its access list back",
                 said)
    if kept_lists:
        check(sealed, "the staged file and its folder are under the setup's protected access list at the prompt",
              said)
    else:
        print("  ..  this Wine keeps no access list: planted entries are not stopped here", flush=True)
    outside = unix_path("C:\\QM Outside Read-only")
    outside.mkdir(parents=True, exist_ok=True)
    kept = outside / "kept.txt"
    if kept.exists():
        kept.chmod(0o644)
    kept.write_bytes(b"the user's read-only file")
    kept.chmod(0o444)
    # The folders above the staged file, from the staging folder up to the one below the drive's root.
    parents = len(pathlib.PureWindowsPath(temp).parts)
    native_dlls = {"WINEDLLOVERRIDES": os.environ.get("WINEDLLOVERRIDES", "") + ";version,comctl32=n,b"}
    # (attack, environment, whether this machine can stop it): the staged file and its folders are held, which
    # Wine enforces; planted entries are stopped by the access list alone.
    cases = [("write", {}, True), ("delete", {}, True), ("rename", {}, True)]
    cases += [(f"rename-parent-{up}", {}, True) for up in range(1, parents + 1)]
    cases += [("plant-dll", native_dlls, kept_lists), ("plant-local", native_dlls, kept_lists),
              ("plant-trailing-dot", {}, kept_lists),
              ("hard-link", {"QUILLMARK_ATTACK_OUTSIDE": "C:\\QM Outside Read-only\\kept.txt"}, kept_lists)]
    for attack, env_extra, stoppable in cases:
        print(f"an attack at the prompt: {attack}", flush=True)
        attacker_ran = unix_path(ATTACKER_RAN_AT)
        attacker_ran.unlink(missing_ok=True)
        beside = set()

        def watch():
            for folder in temp_folder.glob("QuillmarkSetup-*"):
                try:
                    beside.update(p.name for p in folder.iterdir() if p.name != INSTALLER_NAME)
                except OSError:
                    pass

        env = dict(env_extra, QUILLMARK_TEST_INSTALLER_DELAY_MS="1500")
        try:
            first, again, said = attacked_install(attack, env, watch)
        finally:
            restore_parents(temp_folder)
        detail = f"attacker: {said}; first: {first}; again: {again}; beside: {sorted(beside)}"
        precondition(re.fullmatch(rf"{re.escape(attack)} (done|refused \d+)", said),
                     f"{attack}: the attacker made its attack at the prompt and said how it went", detail)
        if stoppable:
            installed = {"id": 1, "ok": None} in first and events_of([(None, m) for m in first]) == BOTH
            check(installed and not attacker_ran.exists(),
                  f"{attack}: the payload runs and installs, the attacker's program does not run", detail)
            check(not beside, f"{attack}: nothing lies beside the installer while it runs", detail)
        check(stat.S_IMODE(kept.stat().st_mode) == 0o444 and kept.read_bytes() == b"the user's read-only file"
              and sorted(p.name for p in outside.iterdir()) == ["kept.txt"],
              f"{attack}: nothing outside the staging folder changes", detail)
        check({"id": 2, "ok": None} in again and staging_folders(temp_folder) == [],
              f"{attack}: Try again installs, and no staging folder is left", detail)
        # Only a read-only file with another name, where the system cannot delete it as it is, is left in a
        # folder moved aside; everything else the attacks leave is removed.
        aside = sorted(p.name for p in temp_folder.glob("QuillmarkSetup-*.old-*"))
        if attack != "hard-link":
            check(aside == [], f"{attack}: what the attack left is removed, nothing is moved aside", str(aside))
        for leftover in temp_folder.glob("QuillmarkSetup-*"):
            shutil.rmtree(leftover, ignore_errors=True)


def restore_parents(folder):
    """Undoes a parent renamed away by an attack that worked: the attacker's folder at the old name goes, and
    the renamed folder comes back."""
    for level in [folder, *folder.parents]:
        away = level.parent / (level.name + "-away")
        if level.name and away.exists():
            # Only the attacker's copy at the old path; its own Temp may hold the prefix's files.
            shutil.rmtree(level, ignore_errors=True)
            away.rename(level)
    for away in folder.glob("QuillmarkSetup-*-away"):
        shutil.rmtree(away, ignore_errors=True)


def main():
    BUILD.use(*script_arguments("staging_checks.py BIN_DIR TEST_BIN_DIR", 2)[0])
    part("long paths in a leftover", long_paths_in_a_leftover)
    part("a file system without names", file_system_without_names)
    part("a scanner holding the installer", scanner_holding_the_installer)
    part("attacks at the prompt", attacks_at_the_prompt)


if __name__ == "__main__":
    sys.exit(run_checks("staging checks", main))
