"""What the Wine check scripts share: the check that records or fails, the product's registry keys and texts
they look for, the Wine programs and prefix, an Xvfb display, the runtime double's installation and the way each
script reports its end."""

import contextlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmark"
PRODUCT_KEY = r"HKLM\Software\Quillmark\Quillmark"
LAUNCH_FAILURE = "Quillmark could not be opened. Find it in the Start menu."

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The version the build gives the programs, from project(VERSION) in the top CMakeLists.txt.
VERSION = re.search(r"project\(\w+ VERSION ([\d.]+)", (ROOT / "CMakeLists.txt").read_text())[1]
WINE = os.environ.get("WINE64", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("WINESERVER", "/usr/lib/wine/wineserver")
# The prefix tests/wine/run.sh made; None for a caller with a prefix of its own (bench/windows_startup).
PREFIX = pathlib.Path(os.environ["WINEPREFIX"]) if "WINEPREFIX" in os.environ else None
# Where the runtime double is installed in a prefix, as WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names it.
RUNTIME_FOLDER = "C:\\webview2-double"

# Every check that held so far, in order; the scripts count them when they end.
passed = []


class CheckFailed(Exception):
    pass


def check(condition, what, detail=""):
    if not condition:
        raise CheckFailed(what + (f"\n    {detail}" if detail else ""))
    passed.append(what)
    print(f"  ok  {what}", flush=True)


def precondition(condition, what, detail=""):
    """What the double's own scenario must have played for the checks that follow to mean anything: unmet, it
    stops the run as a failed check does; met, it is no check passed."""
    if not condition:
        raise CheckFailed("the scenario did not play as written: " + what + (f"\n    {detail}" if detail else ""))


def run_checks(what, body):
    """Runs `body`, then says how many checks held, or the failure; returns the script's exit status."""
    started = time.monotonic()
    try:
        body()
    except (CheckFailed, StopIteration, json.JSONDecodeError, subprocess.CalledProcessError,
            subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}" if isinstance(failure, CheckFailed) else f"FAILED: {failure!r}", file=sys.stderr,
              flush=True)
        print(f"{len(passed)} checks passed before the failure", file=sys.stderr, flush=True)
        return 1
    print(f"all {len(passed)} {what} passed in {time.monotonic() - started:.0f} s", flush=True)
    return 0


def wait_for(condition, seconds, what):
    """condition()'s first true value within `seconds`; fails with `what` when none comes."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise CheckFailed(f"{what} within {seconds} s")


def windows_path(path):
    """The path as Wine's programs see it: on drive C: inside the prefix, else on Z:."""
    path = pathlib.Path(path)
    if PREFIX is not None and path.is_relative_to(PREFIX / "drive_c"):
        return "C:\\" + str(path.relative_to(PREFIX / "drive_c")).replace("/", "\\")
    return "Z:" + str(path).replace("/", "\\")


def json_lines(path):
    """The complete JSON lines of a log a program may still be writing."""
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text().splitlines() if line.endswith("}")]


def wine_quietly(env, *args):
    subprocess.run([WINE, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def restart_wine(env):
    """A new Wine session on env's display, kept up with its services running, so that each program started
    later does not wait for them. Settings such as the DPI are read when the session starts."""
    subprocess.run([WINESERVER, "-k"], env=env, check=False)
    subprocess.run([WINESERVER, "-w"], env=env, check=False)
    subprocess.run([WINESERVER, "-p"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wine_quietly(env, "cmd", "/c", "exit")


class Display:
    """An Xvfb display of our own: Wine's windows need one."""

    def __init__(self, size="1920x1200"):
        self.size = size

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size + "x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise CheckFailed("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait()

    def run(self, *command):
        return subprocess.run(command, check=True, capture_output=True,
                              env=dict(os.environ, DISPLAY=self.name)).stdout

    def screenshot(self, rect, path):
        left, top, right, bottom = rect
        path.parent.mkdir(parents=True, exist_ok=True)
        self.run("import", "-window", "root", "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                 "+repage", str(path))

    def pixels(self, rect):
        """The screen's pixels in `rect` as rows of (red, green, blue)."""
        left, top, right, bottom = rect
        ppm = self.run("import", "-window", "root", "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                       "+repage", "-depth", "8", "ppm:-")
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        width, height = int(header.group(1)), int(header.group(2))
        data = ppm[header.end():]
        return [[tuple(data[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)]
                for y in range(height)]

    def click(self, x, y):
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1")


def x_windows(display, title):
    """The X windows on `display` (its name, ":N") titled exactly `title` and mapped."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return found.stdout.split()


def install_double(test_bin, prefix=None):
    """The runtime double in RUNTIME_FOLDER of the prefix (run.sh's by default)."""
    runtime = (prefix or PREFIX) / "drive_c" / "webview2-double" / "EBWebView" / "x64"
    runtime.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(test_bin / "EmbeddedBrowserWebView.dll", runtime / "EmbeddedBrowserWebView.dll")


def with_browser_standin(env, test_bin, opened_log):
    """env with our stand-in for the prefix's browser launcher (winebrowser.exe, run for every web address
    Wine's ShellExecuteW opens) in the system folder, logging the addresses it is given to `opened_log`."""
    shutil.copyfile(test_bin / "winebrowser.exe", PREFIX / "drive_c" / "windows" / "system32" / "winebrowser.exe")
    overrides = [part for part in env.get("WINEDLLOVERRIDES", "").split(";")
                 if part and not part.startswith("winebrowser.exe=")]
    return dict(env, WINEDLLOVERRIDES=";".join(overrides + ["winebrowser.exe=n"]),
                QUILLMARK_OPENED_LOG=windows_path(opened_log))


def remove_double():
    shutil.rmtree(PREFIX / "drive_c" / "webview2-double", ignore_errors=True)


@contextlib.contextmanager
def wine_on_display(size="1920x1200"):
    """(display, environment) of a Wine session started again on an Xvfb display of its own (the session so far
    may have run without one); the session ends before the display does."""
    with Display(size) as display:
        env = dict(os.environ, DISPLAY=display.name)
        restart_wine(env)
        try:
            yield display, env
        finally:
            subprocess.run([WINESERVER, "-k"], env=env, check=False)
            subprocess.run([WINESERVER, "-w"], env=env, check=False)


@contextlib.contextmanager
def on_the_double(test_bin):
    """(environment, scratch folder) for running programs on the runtime double, in a Wine session on a display
    of its own."""
    install_double(test_bin)
    try:
        with tempfile.TemporaryDirectory() as scratch, wine_on_display() as (_, env):
            yield dict(env, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=RUNTIME_FOLDER), pathlib.Path(scratch)
    finally:
        remove_double()


def remove_staging_leftovers():
    """The staging folders a setup process left in the prefix's temp folders when it was ended from outside: Wine's
    own is C:\\users\\<user>\\Temp, and Windows' AppData\\Local\\Temp is looked in too."""
    users = PREFIX / "drive_c" / "users"
    for pattern in ("*/Temp/QuillmarkSetup-*", "*/AppData/Local/Temp/QuillmarkSetup-*"):
        for leftover in users.glob(pattern):
            shutil.rmtree(leftover, ignore_errors=True)
