#!/usr/bin/env python3
"""Installs through quillmark-bridge.exe under Wine and checks that the staged inner installer is the payload,
byte for byte:  staging_check.py <quillmark-bridge.exe> <payload> <where to keep the staged file>

The staged file lives only while the install runs. A watcher on the Unix side makes a hard link to it as soon
as it appears; the link keeps the file's bytes after the setup removes the staging folder, and they are
compared once the install has answered. The prefix is WINEPREFIX's; Wine's variables come from the
environment. The payload (the stand-in NSIS installer) runs in the prefix, and the install must succeed."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "wine"))
from check_harness import PREFIX, WINE  # noqa: E402  (Wine's programs and prefix, as the Wine checks take them)


POLL_S = 0.02
INSTALLER_DELAY_MS = 1000


def fail(message):
    sys.exit(f"staging_check: {message}")


def temp_folder():
    echoed = subprocess.run([WINE, "cmd", "/c", "echo %TEMP%"], capture_output=True, check=True,
                            stdin=subprocess.DEVNULL).stdout.decode("utf-8", "replace").strip()
    if echoed[:2].upper() != "C:":
        fail(f"the temporary folder {echoed!r} is not on drive C")
    return PREFIX / "drive_c" / echoed[2:].replace("\\", "/").lstrip("/")


def staging_folders(folder):
    try:
        return {entry.name for entry in os.scandir(folder) if entry.name.startswith("QuillmarkSetup-")}
    except FileNotFoundError:
        return set()


def keep_first_staged(folder, kept, stop, earlier):
    """Hard-links the first staged installer that shows in `folder` to `kept`; folders in `earlier`, left by
    setups that other checks ended while they staged, are not this install's. Looks every POLL_S seconds: the
    installer waits INSTALLER_DELAY_MS at its start, so its staged file lasts far longer than that."""
    while not stop.wait(POLL_S) and not kept.exists():
        try:
            for entry in os.scandir(folder):
                if entry.name.startswith("QuillmarkSetup-") and entry.name not in earlier:
                    try:
                        os.link(os.path.join(entry.path, "Quillmark installer.exe"), kept)
                        return
                    except FileNotFoundError:
                        pass
        except FileNotFoundError:
            pass


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    bridge, payload, kept = map(pathlib.Path, sys.argv[1:])
    kept.unlink(missing_ok=True)
    folder = temp_folder()
    stop = threading.Event()
    watcher = threading.Thread(target=keep_first_staged, args=(folder, kept, stop, staging_folders(folder)))
    watcher.start()
    request = b'{"id":1,"cmd":"install","args":{"desktopShortcut":true}}\n'
    try:
        with tempfile.TemporaryFile() as out:
            # Output to a file, not a pipe: processes the bridge starts may inherit and hold its handles.
            env = dict(os.environ, QUILLMARK_TEST_INSTALLER_DELAY_MS=str(INSTALLER_DELAY_MS))
            done = subprocess.run([WINE, str(bridge)], input=request, stdout=out, stderr=subprocess.DEVNULL,
                                  timeout=180, env=env)
            out.seek(0)
            lines = [json.loads(line) for line in out.read().decode("utf-8").splitlines() if line]
    finally:
        stop.set()
        watcher.join()
    answers = [line for line in lines if line.get("id") == 1]
    if done.returncode != 0 or len(answers) != 1:
        fail(f"the bridge ended with {done.returncode} and wrote {lines}")
    answer = answers[0]
    print(f"  ..  the install answered {json.dumps(answer)}")
    if answer != {"id": 1, "ok": None}:
        fail("the install did not succeed")
    if not kept.exists():
        fail("the staged installer was never seen in the temporary folder")
    if kept.read_bytes() != payload.read_bytes():
        fail(f"the staged installer ({kept.stat().st_size} bytes) differs from the payload "
             f"({payload.stat().st_size} bytes)")
    print(f"  ok  the staged installer is the payload's {payload.stat().st_size} bytes, byte for byte")


if __name__ == "__main__":
    main()
