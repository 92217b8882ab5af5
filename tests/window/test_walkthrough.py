"""The setup flow walked in the real window: the embedded page, the real commands and the stand-in machine.

Install is pressed with real pointer input; the screens, the status line and the bar are read from the page, and the
machine is inspected afterwards. Each screen is captured into build/walkthrough/ for a person to look at.
"""

import glob
import json
import os
import subprocess
import time
import unittest

from harness import BUILD_BIN, PATIENCE, VERSION, TestHost, scratch_folder, until, window_geometry

BUILD_DIR = os.path.dirname(os.path.abspath(BUILD_BIN))
SHOTS = os.path.join(BUILD_DIR, "walkthrough")
REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))

UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark"
GETTING_READY = "Getting ready…"
WAITING = "Waiting for your permission…"
INSTALLING = "Installing Quillmark. This only takes a moment."

# Records, from before the first click, every screen that becomes the visible one and every status line shown.
RECORDER = """
    const steps = Array.from(document.querySelectorAll(".step"));
    const visible = () => steps.filter((step) => !step.hidden).map((step) => step.id).join(" ");
    const status = document.getElementById("install-status");
    window.walk = {screens: [visible()], statuses: []};
    new MutationObserver(() => {
        const now = visible();
        if (now !== window.walk.screens[window.walk.screens.length - 1]) window.walk.screens.push(now);
    }).observe(document.querySelector(".pane"), {subtree: true, attributes: true, attributeFilter: ["hidden"]});
    new MutationObserver(() => window.walk.statuses.push(status.textContent))
        .observe(status, {childList: true, characterData: true, subtree: true});
"""

# Resolves once the page has painted its settled state: every finite animation and transition has ended.
SETTLED = """
    const finite = document.getAnimations().filter((a) => a.effect.getComputedTiming().endTime !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => null)));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return finite.length;
"""


def without_repeats(items):
    return [item for index, item in enumerate(items) if index == 0 or items[index - 1] != item]


class Walk:
    """One run of the test host on a fresh stand-in machine, driven from outside the window."""

    def __init__(self, case, **standin):
        self.root = scratch_folder("walkthrough-")
        self.host = TestHost(root=self.root, **standin)
        case.addCleanup(self.host.stop)
        self.host.wait_for_load()
        self.window = self.host.window()
        # The Welcome screen is filled from setup_info once the page has asked for it.
        until(lambda: self.host.js('return document.getElementById("version").textContent;')
              == f"Version {VERSION} for Windows", "the Welcome screen to be filled in")
        self.host.js(RECORDER)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def visible_screen(self):
        return self.host.js('return Array.from(document.querySelectorAll(".step")).filter((s) => !s.hidden)'
                            '.map((s) => s.id).join(" ");')

    def text(self, element_id):
        return self.host.js(f'return document.getElementById("{element_id}").textContent;')

    def click(self, element_id):
        """Moves the real pointer to the middle of the element and presses the left button there."""
        left, top, width, height = self.host.js(f"""
            const box = document.getElementById("{element_id}").getBoundingClientRect();
            return [box.left, box.top, box.width, box.height];
        """)
        self_x, self_y, _, _ = window_geometry(self.window)
        x, y = round(self_x + left + width / 2), round(self_y + top + height / 2)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)

    def wait_for_screen(self, step_id):
        until(lambda: self.visible_screen() == step_id, f"the screen {step_id}")

    def outcome(self):
        """The screen the install attempt ends on: Done or Problem."""
        until(lambda: self.visible_screen() in ("step-done", "step-error"), "the attempt to end")
        return self.visible_screen()

    def capture(self, name):
        """Saves the window, once its page has settled, to build/walkthrough/<name>.png."""
        self.host.js(SETTLED)
        time.sleep(0.2)  # the frame the page asked for reaches the X server
        os.makedirs(SHOTS, exist_ok=True)
        target = os.path.join(SHOTS, f"{name}.png")
        subprocess.run(["import", "-silent", "-window", str(self.window), target], check=True)
        return target

    def walk(self):
        return self.host.js("return window.walk;")


class SuccessfulInstallTest(unittest.TestCase):
    def test_welcome_install_installing_done_installs_the_product(self):
        # The inner installer takes 3 s, long enough to see and capture the Installing screen.
        walk = Walk(self, elevation="yes", installer_delay_ms="3000")
        walk.capture("1-welcome")
        self.assertEqual(walk.visible_screen(), "step-welcome")

        walk.click("install")
        walk.wait_for_screen("step-installing")
        until(lambda: walk.text("install-status") == INSTALLING, "the installing stage")
        walk.capture("2-installing")
        self.assertEqual(walk.visible_screen(), "step-installing", "the capture shows the Installing screen")
        # While the inner installer runs, it sits in this process's staging folder.
        staged = glob.glob(walk.path("C", "Windows", "Temp", "QuillmarkSetup-*", "Quillmark installer.exe"))
        self.assertEqual(len(staged), 1, staged)

        self.assertEqual(walk.outcome(), "step-done", walk.text("error-text"))
        walk.capture("3-done")

        record = walk.walk()
        self.assertEqual(record["screens"], ["step-welcome", "step-installing", "step-done"])
        self.assertEqual(without_repeats(record["statuses"]), [GETTING_READY, WAITING, INSTALLING])
        self.assertEqual(walk.text("progress-pct"), "100%")
        self.assertEqual(walk.host.js("""
            const bar = document.getElementById("progress");
            return [bar.getAttribute("aria-valuenow"), document.getElementById("progress-fill").style.width,
                    Array.from(document.getElementById("tasks").children).map((task) => task.className)];
        """), ["100", "100%", ["done", "done", "done"]])
        self.assertEqual(walk.host.js('return document.activeElement.id;'), "launch")

        # The machine now has the product, its uninstall entry and both shortcuts, and no staging folder.
        folder = walk.path("C", "Program Files", "Quillmark")
        self.assertTrue(os.access(os.path.join(folder, "quillmark.exe"), os.X_OK))
        with open(walk.path("registry.json"), encoding="utf-8") as registry_file:
            entry = json.load(registry_file)["64"][UNINSTALL_KEY]
        self.assertEqual(entry["DisplayVersion"], VERSION)
        self.assertEqual(entry["InstallLocation"], '"C:\\Program Files\\Quillmark"')
        self.assertEqual(entry["DisplayIcon"], '"C:\\Program Files\\Quillmark\\quillmark.exe"')
        for shortcut_folder in (("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs"),
                                ("Users", "Public", "Desktop")):
            self.assertTrue(os.path.isfile(walk.path("C", *shortcut_folder, "Quillmark.lnk")), shortcut_folder)
        self.assertEqual(glob.glob(walk.path("C", "Windows", "Temp", "QuillmarkSetup-*")), [])

        # The page now knows the product is installed: a new window offers to reinstall it.
        walk.host.stop()
        again = TestHost(root=walk.root)
        self.addCleanup(again.stop)
        again.wait_for_load()
        until(lambda: again.js('return document.getElementById("welcome-title").textContent;')
              == "Reinstall Quillmark", "the Welcome screen to offer a reinstall")


PROBLEMS = [
    # (name, stand-in settings, status lines, title, text)
    ("declined", {"elevation": "no"}, [GETTING_READY, WAITING],
     "Setup needs your permission",
     "Windows asks before anything is installed for everyone on this PC. Nothing has been changed. "
     "Click Try again and choose Yes."),
    ("exit-2", {"elevation": "yes", "installer_exit": "2", "installer_delay_ms": "300"},
     [GETTING_READY, WAITING, INSTALLING],
     "Setup couldn't finish",
     "Setup could not finish. If Quillmark is open, close it and try again."),
]


class FailedInstallTest(unittest.TestCase):
    def test_failures_end_on_the_problem_screen_with_nothing_installed(self):
        for name, standin, statuses, title, text in PROBLEMS:
            with self.subTest(name):
                walk = Walk(self, **standin)
                walk.click("install")
                self.assertEqual(walk.outcome(), "step-error")
                walk.capture(f"4-problem-{name}")

                record = walk.walk()
                self.assertEqual(record["screens"], ["step-welcome", "step-installing", "step-error"])
                self.assertEqual(without_repeats(record["statuses"]), statuses)
                self.assertEqual((walk.text("error-title"), walk.text("error-text")), (title, text))
                self.assertEqual(walk.host.js('return document.activeElement.id;'), "retry")
                self.assertFalse(os.path.exists(walk.path("C", "Program Files", "Quillmark")))
                self.assertEqual(glob.glob(walk.path("C", "Windows", "Temp", "QuillmarkSetup-*")), [])
                walk.host.stop()


class HeadlessRunTest(unittest.TestCase):
    """`make run` without a display: its own Xvfb, a screenshot of the painted window, and status 0."""

    def test_run_script_without_a_display_leaves_a_screenshot(self):
        screenshot = os.path.join(BUILD_DIR, "screenshot.png")
        if os.path.exists(screenshot):
            os.remove(screenshot)
        env = dict(os.environ, QUILLMARK_BUILD_DIR=BUILD_DIR,
                   QUILLMARK_STANDIN_ROOT=scratch_folder("run-"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QUILLMARK_CAPTURE_INSIDE_XVFB"):
            env.pop(name, None)
        run = subprocess.run(["bash", os.path.join(REPO, "scripts", "run-window.sh")], env=env,
                             capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.strip(), screenshot)

        size = subprocess.run(["identify", "-format", "%w %h", screenshot], capture_output=True, text=True,
                              check=True).stdout
        self.assertEqual(size, "780 520")
        # The content pane is painted (near-white), and the brand panel beside it carries its tinted gradient.
        self.assertTrue(all(channel > 248 for channel in png_pixel(screenshot, 770, 60)))
        self.assertFalse(all(channel > 240 for channel in png_pixel(screenshot, 20, 260)))


def png_pixel(path, x, y):
    text = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                          capture_output=True, text=True, check=True).stdout
    colour = text.strip().splitlines()[-1].split("#")[1][:6]
    return tuple(int(colour[i: i + 2], 16) for i in (0, 2, 4))


if __name__ == "__main__":
    unittest.main()
