"""Runs the setup shell under the test display: the test host (the shell with test hooks) or the real program."""

import atexit
import base64
import json
import os
import signal
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import xwindow

BUILD_BIN = os.environ.get("QUILLMARK_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build/bin"))
UI_DIR = os.path.join(os.path.dirname(__file__), "../../installer/ui")
# The version the build gives the program, from project(VERSION) in the top CMakeLists.txt.
with open(os.path.join(os.path.dirname(__file__), "../../CMakeLists.txt")) as cmake_lists:
    VERSION = re.search(r"project\(\w+ VERSION ([\d.]+)", cmake_lists.read())[1]
TITLE = "Quillmark Setup"
# Generous bounds for a loaded machine; they only stop a hung test, they assert nothing about speed.
PATIENCE = 90


# Every folder a test makes lives in this one, which goes when the test process ends.
SCRATCH = tempfile.mkdtemp(prefix="quillmark-window-tests-")
atexit.register(shutil.rmtree, SCRATCH, ignore_errors=True)


def scratch_folder(prefix):
    """A new empty folder that is removed with the others when the test process ends."""
    return tempfile.mkdtemp(prefix=prefix, dir=SCRATCH)


def standin_environment(**settings):
    """The environment of a run on a fresh stand-in machine, with the given QUILLMARK_STANDIN_* settings."""
    env = dict(os.environ)
    env["QUILLMARK_STANDIN_ROOT"] = scratch_folder("standin-")
    env.pop("QUILLMARK_TEST_PAGES", None)
    for key, value in settings.items():
        env[f"QUILLMARK_STANDIN_{key.upper()}"] = value
    return env


def standin_processes(root):
    """Pids of the processes that run on the stand-in machine at `root` (they inherit its setting)."""
    marker = f"QUILLMARK_STANDIN_ROOT={root}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if marker in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def held_elevation_prompt():
    """A tools folder whose elevation prompt waits until the file `answer` exists at the stand-in's root, then says
    yes: an install waits between its permission and installing stages until the test lets it go on."""
    tools = scratch_folder("tools-")
    prompt = os.path.join(tools, "quillmark-elevation-prompt")
    with open(prompt, "w", encoding="utf-8") as script:
        script.write('#!/bin/sh\nwhile [ ! -e "$QUILLMARK_STANDIN_ROOT/answer" ]; do sleep 0.05; done\n')
    os.chmod(prompt, 0o755)
    return tools


def inner_installer_started(root):
    """Whether the inner installer runs on the stand-in machine at `root`: the permission was given, and the
    install's worker reports the installing stage as soon as the start has returned."""
    for pid in standin_processes(root):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if b"Quillmark installer.exe" in cmdline.read():
                    return True
        except OSError:
            continue
    return False


def end_processes(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class TestHost:
    """quillmark-setup-testhost: runs JavaScript in the page and loads addresses, answering on stdout."""

    def __init__(self, pages=None, capture_stderr=False, **standin):
        env = standin_environment(**standin)
        self.root = env["QUILLMARK_STANDIN_ROOT"]
        if pages:
            env["QUILLMARK_TEST_PAGES"] = pages
        self.process = subprocess.Popen(
            [os.path.join(BUILD_BIN, "quillmark-setup-testhost")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE if capture_stderr else None,
            env=env, text=True,
        )
        self.lines = queue.Queue()
        self.loads = queue.Queue()
        self.holds = queue.Queue()
        self.next_id = 0
        # What the process wrote to standard error, when captured: complete once the process has ended.
        self.stderr_lines = []
        threading.Thread(target=self._read, daemon=True).start()
        if capture_stderr:
            self.stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
            self.stderr_reader.start()

    def _read(self):
        for line in self.process.stdout:
            message = json.loads(line)
            event = message.get("event")
            (self.loads if event == "load-finished" else self.holds if event == "held" else self.lines).put(message)

    def _read_stderr(self):
        for line in self.process.stderr:
            self.stderr_lines.append(line)

    def stderr(self):
        """Everything the ended process wrote to standard error (needs capture_stderr)."""
        self.stderr_reader.join(timeout=PATIENCE)
        return "".join(self.stderr_lines)

    def wait_for_load(self):
        return self.loads.get(timeout=PATIENCE)

    def _ask(self, request):
        self.next_id += 1
        request["id"] = self.next_id
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        answer = self.lines.get(timeout=PATIENCE)
        assert answer["id"] == self.next_id, answer
        return answer

    def js(self, body):
        """The result of running `body` as an async function in the page; raises on a JavaScript error."""
        answer = self._ask({"js": body})
        if "err" in answer:
            raise RuntimeError(answer["err"])
        return answer["ok"]

    def load(self, address):
        """Loads `address` as the page: (HTTP status, MIME type, bytes received by the web view)."""
        answer = self._ask({"load": address})["ok"]
        self.loads.get(timeout=PATIENCE)
        return answer["status"], answer["mime_type"], base64.b64decode(answer["base64"])

    def hold(self, until_exists, when=None):
        """Holds the window's main thread until a file exists at `until_exists`: at once, or with
        when="page-ended" right after the shell has handled the next end of the page's web process (wait_for_hold
        then tells when it has started)."""
        request = {"hold": until_exists}
        if when:
            request["when"] = when
        self._ask(request)
        if not when:
            self.wait_for_hold()

    def wait_for_hold(self):
        self.holds.get(timeout=PATIENCE)

    def send_without_answer(self, body):
        self.process.stdin.write(json.dumps({"id": 0, "js": body}) + "\n")
        self.process.stdin.flush()

    def window(self):
        return xwindow.find(TITLE)

    def wait(self):
        return self.process.wait(timeout=PATIENCE)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        # Programs the shell started (an installer that goes on after a close) would hold the test's output.
        end_processes(standin_processes(self.root))
        self.process.stdin.close()
        self.process.stdout.close()
        if self.process.stderr:
            self.stderr_reader.join(timeout=PATIENCE)
            self.process.stderr.close()


class TestHostCase(unittest.TestCase):
    """A test host on the setup page, started for each test."""

    pages = None
    standin = {}

    def setUp(self):
        self.host = TestHost(pages=self.pages, **self.standin)
        self.addCleanup(self.host.stop)
        self.host.wait_for_load()


def window_geometry(window_id):
    """(x, y, width, height) of a window, from xwininfo."""
    info = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True, check=True).stdout
    fields = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def until(condition, what):
    """Waits for `condition()` to hold (polling), failing after PATIENCE seconds."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(f"gave up waiting for {what}")
