"""What the Wine check scripts share: the check that records and goes on, the parts a failure stops, the way each
script reads its command line and reports every failure at its end, the programs under test, the product's
registry keys and texts they look for, the Wine programs and prefix, an Xvfb display and the runtime double's
installation."""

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


class Build:
    """Where the programs under test are: the build's bin folder and the checks' own programs (wine-tests), as
    the script's command line names them (use() when it starts)."""

    def __init__(self):
        self.bin = self.test_bin = self.setup_exe = None

    def use(self, bin_dir, test_bin=None, setup_exe=None):
        """The folders, and the setup program when it is not the build's own (a release's)."""
        self.bin, self.test_bin = bin_dir, test_bin
        self.setup_exe = setup_exe or (bin_dir and bin_dir / "Quillmark Setup.exe")

    @property
    def bridge(self):
        return self.bin / "quillmark-bridge.exe"

    @property
    def probe(self):
        return self.test_bin / "window-probe.exe"


BUILD = Build()

# Every check that held so far, and every failure, in order; the scripts count them when they end.
passed = []
failed = []


class CheckFailed(Exception):
    pass


def check(condition, what, detail=""):
    """Records whether `condition` held; a failure is told at once and the script goes on. Gives `condition`."""
    if condition:
        passed.append(what)
        print(f"  ok  {what}", flush=True)
    else:
        failed.append(what + (f"\n    {detail}" if detail else ""))
        print(f"  FAILED  {failed[-1]}", file=sys.stderr, flush=True)
    return condition


def described(failure):
    return str(failure) if isinstance(failure, CheckFailed) else repr(failure)


def part(name, body, *arguments):
    """Runs body(*arguments), one part of a script; whatever stops it (a wait that timed out, an answer
    missing, a crash) is a failure of that part, and the script goes on with the next."""
    started = time.monotonic()
    try:
        body(*arguments)
    except Exception as failure:  # noqa: BLE001 (any fault of one part is told and the next part runs)
        failed.append(f"{name} stopped: {described(failure)}")
        print(f"  FAILED  {failed[-1]}", file=sys.stderr, flush=True)
    print(f"  ..  {name}: {time.monotonic() - started:.0f} s", flush=True)


def precondition(condition, what, detail=""):
    """What the double's own scenario must have played for the checks that follow to mean anything: unmet, it
    stops the part it is in, as a failure of that part; met, it is no check passed."""
    if not condition:
        raise CheckFailed("the scenario did not play as written: " + what + (f"\n    {detail}" if detail else ""))


def run_checks(what, body):
    """Runs `body`, then says how many checks held and lists every failure; returns the script's exit status."""
    started = time.monotonic()
    part(what, body)
    if failed:
        print(f"FAILED: {len(failed)} of the {what} failed ({len(passed)} passed):", file=sys.stderr, flush=True)
        for failure in failed:
            print(f"  - {failure}", file=sys.stderr, flush=True)
        return 1
    print(f"all {len(passed)} {what} passed in {time.monotonic() - started:.0f} s", flush=True)
    return 0


def script_arguments(usage, count, runs=()):
    """The `count` folders (or files) a script is given, as resolved paths, and for a script with `runs` the
    names of those chosen after them: all when none is named, and with "K/N" every N-th from the K-th, so that N
    stages side by side run them all. Ends the script with `usage` when they do not fit. Read when the script
    starts, not when it is imported."""
    paths, names, runs = sys.argv[1:1 + count], sys.argv[1 + count:], list(runs)
    share = re.fullmatch(r"(\d+)/(\d+)", names[0]) if len(names) == 1 else None
    if share and runs and 1 <= int(share[1]) <= int(share[2]):
        chosen = runs[int(share[1]) - 1::int(share[2])]
    else:
        chosen = None if set(names) - set(runs) else names or runs
    if len(paths) < count or chosen is None:
        sys.exit(f"usage: {usage}" + (f"\n  (the runs: {', '.join(runs)}; or K/N, a share of them)" if runs else ""))
    return [pathlib.Path(path).resolve() for path in paths], chosen


def within(condition, seconds, every=0.1):
    """condition()'s first true value within `seconds`, or its last false one."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(every)


def wait_for(condition, seconds, what):
    """condition()'s first true value within `seconds`; fails with `what` when none comes."""
    value = within(condition, seconds)
    if not value:
        raise CheckFailed(f"{what} within {seconds} s")
    return value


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


def replace_file(source, target):
    """Puts a copy of `source` at `target` under a new name, then renames it over: the prefix's system files may
    be hard links shared with other prefixes, which a copy over the old file would change too."""
    staged = target.with_name(target.name + ".new")
    shutil.copyfile(source, staged)
    os.replace(staged, target)


def with_browser_standin(env, test_bin, opened_log):
    """env with our stand-in for the prefix's browser launcher (winebrowser.exe, run for every web address
    Wine's ShellExecuteW opens) in the system folder, logging the addresses it is given to `opened_log`."""
    replace_file(test_bin / "winebrowser.exe", PREFIX / "drive_c" / "windows" / "system32" / "winebrowser.exe")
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
