"""The page comes back when its web process ends: the same window loads it afresh, a running install goes on and
reaches the new page, the window still closes with status 0, and a web process that keeps ending ends Setup the
abnormal way."""

import os
import signal
import subprocess
import time
import unittest

import xwindow
from harness import PATIENCE, VERSION, TestHost, held_elevation_prompt, inner_installer_started, until

WELCOME_FILLED = ('return [Array.from(document.querySelectorAll(".step")).filter((s) => !s.hidden).map((s) => s.id),'
                  ' document.getElementById("version").textContent];')
# The screen the page shows, its status line and whether its close button can be pressed.
SCREEN = ('return [Array.from(document.querySelectorAll(".step")).filter((s) => !s.hidden).map((s) => s.id),'
          ' document.getElementById("install-status").textContent, document.getElementById("close").disabled];')


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as stat:
                # The parent's pid is the second field after the parenthesised command name.
                if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    return found


def web_processes(pid):
    """Pids of WebKit's web processes among the descendants of `pid`."""
    found, pending = [], [pid]
    while pending:
        for child in children_of(pending.pop()):
            pending.append(child)
            try:
                with open(f"/proc/{child}/comm", encoding="utf-8") as comm:
                    if comm.read().startswith("WebKitWebProces"):
                        found.append(child)
            except OSError:
                continue
    return found


class Recovery:
    """A test host whose page's web process the test ends, as a crash or the system would."""

    def __init__(self, case, **standin):
        self.host = TestHost(capture_stderr=True, **standin)
        case.addCleanup(self.host.stop)
        self.host.wait_for_load()
        self.assert_welcome_shows(case)

    def assert_welcome_shows(self, case):
        """The page's script has run and filled in the Welcome screen from setup_info, through the bridge."""
        until(lambda: self.host.js(WELCOME_FILLED) == [["step-welcome"], f"Version {VERSION} for Windows"],
              "the Welcome screen to be filled in")

    def end_web_process(self):
        until(lambda: web_processes(self.host.process.pid), "the page's web process")
        ended = web_processes(self.host.process.pid)
        for pid in ended:
            os.kill(pid, signal.SIGKILL)
        return ended

    def wait_for_new_page(self, ended):
        load = self.host.wait_for_load()
        self.assert_new_process(ended)
        return load

    def assert_new_process(self, ended):
        until(lambda: web_processes(self.host.process.pid), "a new web process")
        assert not set(ended) & set(web_processes(self.host.process.pid)), "the old web process still runs"


class PageComesBackTest(unittest.TestCase):
    def test_the_page_is_loaded_afresh_and_a_running_install_reaches_it(self):
        # The elevation prompt waits for the test's answer, so the install is held between its two stages.
        run = Recovery(self, tools=held_elevation_prompt(), installer_delay_ms="300")
        host = run.host

        host.js("""
            window.stages = [];
            window.__SHELL__.listen("setup-stage", (event) => window.stages.push(event.payload));
            window.__SHELL__.invoke("install", {desktopShortcut: true});
            return null;
        """)
        until(lambda: host.js("return window.stages;") == ["permission"], "the permission stage")

        load = run.wait_for_new_page(run.end_web_process())
        self.assertEqual(load["uri"], "quillmark://app/index.html")
        # The new page shows the install where it stands, and offers neither a second one nor a close.
        until(lambda: host.js(SCREEN) == [["step-installing"], "Waiting for your permission…", True],
              "the new page to show the install waiting for permission")
        # A fresh document: nothing of the old page is left in it.
        self.assertEqual(host.js("return typeof window.stages;"), "undefined")
        host.js("""
            document.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape"}));
            document.getElementById("close").click();
            document.getElementById("install").click();
            return null;
        """)

        # The install goes on: its next stage reaches whichever page is loaded now.
        host.js("""
            window.stages = [];
            window.__SHELL__.listen("setup-stage", (event) => window.stages.push(event.payload));
            return null;
        """)
        open(os.path.join(host.root, "answer"), "w").close()
        until(lambda: host.js("return window.stages;") == ["installing"], "the installing stage on the new page")
        # The install's outcome reaches the new page too.
        until(lambda: host.js(SCREEN)[0] == ["step-done"], "the new page to show the Done screen")
        self.assertIsNone(host.process.poll(), "the page closed the window while the install ran")
        product = os.path.join(host.root, "C", "Program Files", "Quillmark", "quillmark.exe")
        until(lambda: os.path.exists(product) and not os.listdir(os.path.join(host.root, "C", "Windows", "Temp")),
              "the install to finish and its staging folder to go")
        # The answer to the ended page's call went with that page: WebKit carries each answer on the reply of the
        # message that asked. The new page has the outcome through its own request only, and no stage comes
        # again. The new page then gets the answer to its own call.
        self.assertEqual(host.js("return window.stages;"), ["installing"])
        self.assertIs(host.js('return await window.__SHELL__.invoke("app_running");'), False)
        self.assertEqual(host.js("return window.stages;"), ["installing"])

        # And the window still closes from outside with status 0.
        xwindow.close(host.window())
        self.assertEqual(host.wait(), 0)
        self.assertNotIn("error while running Setup", host.stderr())

    def test_the_window_closes_with_status_zero_right_after_its_page_ended(self):
        run = Recovery(self)
        window = run.host.window()
        run.end_web_process()
        xwindow.close(window)
        self.assertEqual(run.host.wait(), 0)


# A start page that records the stages each document receives from its first script on.
RECORDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recorder")

# When the install sends its next stage, relative to the page loaded again after its web process ended; with
# `held`, the window's main thread is held right after the reload has started until the stage has been sent.
STAGE_MOMENTS = [
    ("during the reload", True),
    ("after it", False),
]


class StageAroundReloadTest(unittest.TestCase):
    def test_a_stage_sent_around_the_reload_reaches_the_new_document(self):
        for moment, held in STAGE_MOMENTS:
            with self.subTest(moment):
                host = TestHost(pages=RECORDER, tools=held_elevation_prompt(), installer_delay_ms="2000")
                try:
                    host.wait_for_load()
                    host.js('window.__SHELL__.invoke("install", {desktopShortcut: true}); return null;')
                    until(lambda: host.js("return window.stages;") == ["permission"], "the permission stage")
                    hold_end = os.path.join(host.root, "hold-ended")
                    if held:
                        host.hold(hold_end, when="page-ended")
                    until(lambda: web_processes(host.process.pid), "the page's web process")
                    for pid in web_processes(host.process.pid):
                        os.kill(pid, signal.SIGKILL)
                    if held:
                        host.wait_for_hold()
                    else:
                        host.wait_for_load()
                    open(os.path.join(host.root, "answer"), "w").close()
                    until(lambda: inner_installer_started(host.root), "the installer to start")
                    if held:
                        # The worker sends the stage as soon as the installer has started, and removes the staging
                        # folder once the installer has ended: with the folder gone, the stage has been sent while
                        # the main thread is still held.
                        temp = os.path.join(host.root, "C", "Windows", "Temp")
                        until(lambda: not os.listdir(temp), "the install's worker to send its stage and finish")
                        open(hold_end, "w").close()
                        host.wait_for_load()
                    product = os.path.join(host.root, "C", "Program Files", "Quillmark", "quillmark.exe")
                    until(lambda: os.path.exists(product), "the install to finish")
                    self.assertEqual(host.js("return window.stages;"), ["installing"])
                finally:
                    host.stop()


# How long the window lets a page take to load before it counts a failure and loads it again (RecoveryLimits).
LONGEST_MAKING_S = 20


class LoadedPageStaysTest(unittest.TestCase):
    def test_the_page_loaded_again_is_left_alone_once_the_bound_on_its_loading_has_passed(self):
        run = Recovery(self)
        host = run.host
        run.wait_for_new_page(run.end_web_process())
        run.assert_welcome_shows(self)
        host.js("window.kept = true; return null;")
        # A load the window did not take as done would be made again once its bound has run out.
        time.sleep(LONGEST_MAKING_S + 3)
        self.assertTrue(host.loads.empty(), "the page was loaded again")
        self.assertIs(host.js("return window.kept;"), True)
        xwindow.close(host.window())
        self.assertEqual(host.wait(), 0)
        self.assertNotIn("error while running Setup", host.stderr())


class PageKeepsEndingTest(unittest.TestCase):
    def test_a_third_end_within_a_minute_ends_setup_abnormally(self):
        run = Recovery(self)
        for _ in range(2):
            run.wait_for_new_page(run.end_web_process())
            run.assert_welcome_shows(self)
        run.end_web_process()
        status = run.host.wait()
        self.assertEqual(status, -signal.SIGABRT)
        lines = run.host.stderr().splitlines()
        ends = [line for line in lines if line.startswith("error while running Setup")]
        self.assertEqual(ends, ["error while running Setup: the web view could not be brought back after 3 "
                                "failures within a minute: the page's render process exited, then the page's "
                                "render process exited, then the page's render process exited"], lines)


if __name__ == "__main__":
    unittest.main()
