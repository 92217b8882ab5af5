"""The real program's window: frameless, fixed at 780 x 520, centred, and ended with status 0 by a close."""

import os
import signal
import subprocess
import unittest

import xwindow
from harness import BUILD_BIN, PATIENCE, TITLE, standin_environment, window_geometry

SCREEN = (1280, 800)  # the test display's size, set where the test is registered


def xprop(window_id, name):
    return subprocess.run(["xprop", "-id", str(window_id), name], capture_output=True, text=True, check=True).stdout


class RealWindowTest(unittest.TestCase):
    def setUp(self):
        # Arguments are ignored: the window is the same with them.
        self.program = subprocess.Popen([os.path.join(BUILD_BIN, "quillmark-setup"), "--ignored", "/S"],
                                        env=standin_environment())
        self.addCleanup(self.program.wait)
        self.addCleanup(lambda: self.program.poll() is None and self.program.kill())
        self.window = xwindow.find(TITLE)

    def test_window_is_fixed_frameless_and_centred(self):
        x, y, width, height = window_geometry(self.window)
        self.assertEqual((width, height), (780, 520))
        self.assertEqual((x, y), ((SCREEN[0] - 780) // 2, (SCREEN[1] - 520) // 2))

        hints = xprop(self.window, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 780 by 520", hints)
        self.assertIn("program specified maximum size: 780 by 520", hints)

        # _MOTIF_WM_HINTS = flags, functions, decorations, ...: no decorations; the window manager may only move,
        # minimise and close the window (no resize, no maximise).
        motif = xprop(self.window, "_MOTIF_WM_HINTS").split("=")[1]
        flags, functions, decorations = (int(field, 16) for field in motif.split(",")[:3])
        self.assertTrue(flags & 0x2, "decorations are set")
        self.assertEqual(decorations, 0)
        self.assertTrue(flags & 0x1, "functions are set")
        move, resize, minimise, maximise, close = 0x4, 0x2, 0x8, 0x10, 0x20
        self.assertEqual(functions, move | minimise | close)
        self.assertFalse(functions & (resize | maximise))

        self.assertIn('"Quillmark Setup"', xprop(self.window, "_NET_WM_NAME"))

    def test_close_from_outside_ends_with_status_zero(self):
        xwindow.close(self.window)
        self.assertEqual(self.program.wait(timeout=PATIENCE), 0)


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_it_reports_and_aborts(self):
        env = standin_environment()
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        run = subprocess.run([os.path.join(BUILD_BIN, "quillmark-setup")], env=env, capture_output=True, text=True,
                             timeout=PATIENCE)
        self.assertEqual(run.returncode, -signal.SIGABRT)
        self.assertEqual(run.stderr.splitlines()[-1], "error while running Setup: the display could not be opened")


if __name__ == "__main__":
    unittest.main()
