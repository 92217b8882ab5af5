#!/usr/bin/env python3
"""The setup window's size for the user's text size and the monitor's DPI, and its place inside the work area,
under Wine on the WebView2 runtime double; run by tests/wine/run.sh.

For each case Windows' text size (TextScaleFactor under HKCU\\Software\\Microsoft\\Accessibility) and the DPI
are set, and the work area is the X screen's size. window-probe.exe reads the window from outside; the double's
log tells the scale the shell set for the web view and the bounds it gave it, whose quotient is the page's view
in CSS pixels.

1. Text 150 % at 96 DPI: the window is 1170 x 780, centred, and the page gets 780 x 520 CSS pixels; the text size
   set back to 100 % and announced with WM_SETTINGCHANGE, the window is 780 x 520 at scale 1; a drag that ends
   partly off the screen leaves the window inside the work area.
2. Text 225 % at 96 DPI on a 1920 x 1080 screen: the window is as high as the work area and inside it.
3. 200 % display scaling (192 DPI) on a 1600 x 900 screen: 1560 x 900 inside the work area.

Usage: scaling_checks.py BIN_DIR WINE_TESTS_DIR
"""

import os
import pathlib
import sys
import tempfile

from check_harness import (BUILD, RUNTIME_FOLDER, check, install_double, part, remove_double,
                           restart_wine, run_checks, script_arguments, wait_for, wine_on_display, wine_quietly)
from setup_runner import SetupRun, last_call, probe

ACCESSIBILITY_KEY = r"HKCU\Software\Microsoft\Accessibility"


def set_text_size(env, percent):
    wine_quietly(env, "reg", "add", ACCESSIBILITY_KEY, "/v", "TextScaleFactor", "/t", "REG_DWORD", "/d",
                 str(percent), "/f")


def set_dpi(env, dpi):
    wine_quietly(env, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                 str(dpi), "/f")


class Run(SetupRun):
    """Quillmark Setup.exe on the double, its page loaded and then idle."""

    def __init__(self, env, folder):
        super().__init__(env, folder, [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 120000}])
        self.wait_for_mark("loaded")

    def page_view(self):
        """The page's view in CSS pixels: the web view's bounds over the scale the shell set."""
        log = self.log()
        left, top, right, bottom = last_call(log, "Controller.put_Bounds")["bounds"]
        scale = last_call(log, "Controller.put_RasterizationScale")["value"]
        return [round((right - left) / scale), round((bottom - top) / scale)], scale


def inside(rect, area):
    return area[0] <= rect[0] and area[1] <= rect[1] and rect[2] <= area[2] and rect[3] <= area[3]


def check_window(window, size, when):
    check(window["client_size"] == size, f"{when}: the window is {size[0]} x {size[1]}", str(window["client_size"]))
    check(inside(window["window_rect"], window["work_area"]), f"{when}: inside the work area",
          f"window {window['window_rect']}, work area {window['work_area']}")


def settle(run, what, condition):
    """Waits for the double to have been given what `condition` looks for in the log."""
    wait_for(lambda: condition(run), 15, what)


def case(env, folder, screen, dpi, text, body):
    set_dpi(env, dpi)
    set_text_size(env, text)
    try:
        with wine_on_display(screen) as (_, display_env):
            display_env = dict(display_env, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=RUNTIME_FOLDER)
            run = Run(display_env, folder)
            try:
                body(display_env, run)
            finally:
                run.end()
    finally:
        set_dpi(env, 96)
        wine_quietly(env, "reg", "delete", ACCESSIBILITY_KEY, "/v", "TextScaleFactor", "/f")


def text_size_followed(env, run):
    when = "text 150 % at 96 DPI"
    window = probe(env, "inspect")
    check_window(window, [1170, 780], when)
    left, top, right, bottom = window["window_rect"]
    area = window["work_area"]
    check(abs((left + right) - (area[0] + area[2])) <= 2 and abs((top + bottom) - (area[1] + area[3])) <= 2,
          f"{when}: centred", f"window {window['window_rect']}, work area {area}")
    check(run.page_view() == ([780, 520], 1.5), f"{when}: the page gets 780 x 520 CSS pixels at scale 1.5",
          str(run.page_view()))
    check(last_call(run.log(), "Controller.put_ShouldDetectMonitorScaleChanges")["value"] is False,
          f"{when}: the runtime does not set a scale of its own")
    check(last_call(run.log(), "Controller.put_BoundsMode")["value"] == 0, f"{when}: the bounds are in physical pixels")

    set_text_size(env, 100)
    probe(env, "settings")
    settle(run, "the web view rendered at scale 1 after the setting changed",
           lambda r: r.page_view() == ([780, 520], 1.0))
    check_window(probe(env, "inspect"), [780, 520], "text back to 100 %, announced")

    dropped = probe(env, "drop", 15000, area[0] - 300, area[3] - 100)
    window = probe(env, "inspect")
    check(inside(window["window_rect"], window["work_area"]),
          "a drag let go partly off the screen leaves the window inside the work area",
          f"dropped at {dropped['window_rect']}, now {window['window_rect']}, work area {window['work_area']}")


def larger_than_the_screen(size, scale):
    def body(env, run):
        window = probe(env, "inspect")
        area = window["work_area"]
        want = [min(size[0], area[2] - area[0]), min(size[1], area[3] - area[1])]
        check_window(window, want, f"{size[0]} x {size[1]} wanted in a work area of {area}")
        view, given = run.page_view()
        check(given == scale and view == [round(want[0] / scale), round(want[1] / scale)],
              f"the page renders at scale {scale} in what the window has", f"view {view} at {given}")
    return body


def main():
    (bin_dir, test_bin), _ = script_arguments("scaling_checks.py BIN_DIR WINE_TESTS_DIR", 2)
    BUILD.use(bin_dir, test_bin)
    install_double(test_bin)
    env = dict(os.environ)
    try:
        with tempfile.TemporaryDirectory() as scratch:
            scratch = pathlib.Path(scratch)
            part("the window follows the text size", case, env, scratch / "text-150", "1920x1200", 96, 150,
                 text_size_followed)
            part("text 225 % on a 1080-line screen", case, env, scratch / "text-225", "1920x1080", 96, 225,
                 larger_than_the_screen([1755, 1170], 2.25))
            part("200 % display scaling on a 900-line screen", case, env, scratch / "dpi-192", "1600x900", 192,
                 100, larger_than_the_screen([1560, 1040], 2.0))
    finally:
        remove_double()
        restart_wine(env)


if __name__ == "__main__":
    sys.exit(run_checks("scaling checks", main))
