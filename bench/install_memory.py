#!/usr/bin/env python3
"""Peak memory of an install through the Linux stand-in's quillmark-bridge, against the same driver answering
app_running only.

Builds the driver with a payload of at least 3 MiB (the stand-in installer with padding appended, which still
runs), runs each case several times on a fresh stand-in machine and prints the medians of the peak resident set
(VmHWM) and what the install adds. The figure shows the core's own cost on the stand-in; the targets are set on
the program users run, measured by bench/windows_install.
"""

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[1]
BUILD = REPO / "build/bench-install"
RUNS = 7
PADDING = 3 * 1024 * 1024 + 12345


def build_driver():
    installer = REPO / "build/bin/standin/quillmark-standin-installer"
    if not installer.exists():
        sys.exit("build the project first (make build)")
    BUILD.mkdir(parents=True, exist_ok=True)
    payload = BUILD / "padded-installer"
    payload.write_bytes(installer.read_bytes() + os.urandom(PADDING))
    payload.chmod(0o755)
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DBUILD_TESTING=OFF", f"-DQUILLMARK_PAYLOAD={payload}"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "quillmark-bridge", "standin-tasklist"], check=True,
                   stdout=subprocess.DEVNULL)
    return BUILD / "bin/quillmark-bridge", payload.stat().st_size


def peak_kib(driver, requests):
    root = tempfile.mkdtemp(prefix="quillmark-bench-")
    env = dict(os.environ, QUILLMARK_STANDIN_ROOT=root, QUILLMARK_STANDIN_ELEVATION="yes",
               QUILLMARK_STANDIN_INSTALLER_DELAY_MS="0", QUILLMARK_STANDIN_TOOLS=str(BUILD / "bin/standin"))
    try:
        process = subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        process.stdin.write(requests.encode())
        process.stdin.flush()
        # Read the driver's own high-water mark once it has answered, while it still waits for more input
        # (wait4's figure would also count the programs it started).
        out = ""
        for line in process.stdout:
            out = line.decode()
            if '"id"' in out:
                break
        else:
            sys.exit("the driver ended without answering")
        status = pathlib.Path(f"/proc/{process.pid}/status").read_text()
        peak = int(next(line.split()[1] for line in status.splitlines() if line.startswith("VmHWM:")))
        process.stdin.close()
        process.wait()
        return peak, out
    finally:
        shutil.rmtree(root, ignore_errors=True)


def measure(driver, requests, expect):
    peaks = []
    for _ in range(RUNS):
        peak, out = peak_kib(driver, requests)
        if expect not in out:
            sys.exit(f"unexpected answer: {out!r}")
        peaks.append(peak)
    return statistics.median(peaks)


def main():
    driver, payload_bytes = build_driver()
    baseline = measure(driver, '{"id":1,"cmd":"app_running"}\n', '"ok":false')
    install = measure(driver, '{"id":1,"cmd":"install","args":{"desktopShortcut":true}}\n', '"ok":null')
    print(f"payload: {payload_bytes / 1048576:.2f} MiB")
    print(f"peak RSS, app_running only: {baseline:.0f} KiB (median of {RUNS})")
    print(f"peak RSS, install:          {install:.0f} KiB (median of {RUNS})")
    print(f"install adds: {install - baseline:.0f} KiB")


if __name__ == "__main__":
    main()
