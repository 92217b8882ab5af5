"""End-to-end checks of quillmark-bridge on a fresh Linux stand-in machine."""

import base64
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from planted_links import link_cases, outside_folder, snapshot

BIN = pathlib.Path(os.environ.get("QUILLMARK_BIN", pathlib.Path(__file__).resolve().parents[2] / "build/bin"))
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
# The version the build gives the program, from project(VERSION) in the top CMakeLists.txt.
VERSION = re.search(r"project\(\w+ VERSION ([\d.]+)",
                    (pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text())[1]
UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark"
DEFAULT_DIR = "C:\\Program Files\\Quillmark"


class StandinMachine:
    """A fresh stand-in root with its settings, and the driver run against it."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="quillmark-standin-"))
        self.env = {k: v for k, v in os.environ.items() if k not in ("ProgramW6432", "ProgramFiles")}
        self.env.update(QUILLMARK_STANDIN_ROOT=str(self.root), QUILLMARK_STANDIN_ELEVATION="yes",
                        QUILLMARK_STANDIN_INSTALLER_DELAY_MS="200")
        self.env.pop("DISPLAY", None)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        return self.root / drive / rest.replace("\\", "/").lstrip("/")

    def registry(self):
        file = self.root / "registry.json"
        return json.loads(file.read_text()) if file.exists() else {}

    def set_registry(self, views):
        (self.root / "registry.json").write_text(json.dumps(views))

    def bridge(self, *requests, timeout=30):
        """Sends request lines; gives the output lines parsed (events and answers in order)."""
        lines = "".join((r if isinstance(r, str) else json.dumps(r)) + "\n" for r in requests)
        done = subprocess.run([BIN / "quillmark-bridge"], input=lines.encode(), capture_output=True,
                              env=self.env, timeout=timeout)
        assert done.returncode == 0, done.stderr
        return [json.loads(line) for line in done.stdout.decode().splitlines()]

    def answer(self, request, **kw):
        out = [m for m in self.bridge(request, **kw) if "id" in m]
        assert len(out) == 1, out
        return out[0]

    def staging_folders(self):
        return list(self.path("C:\\Windows\\Temp").glob("QuillmarkSetup-*"))

    def bridge_planted(self, plant, *requests, timeout=30):
        """Starts the driver, lets `plant` lay out entries at its staging folder's name, then sends the
        requests; gives the output lines parsed."""
        driver = subprocess.Popen([BIN / "quillmark-bridge"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=self.env)
        folder = self.path(f"C:\\Windows\\Temp\\QuillmarkSetup-{driver.pid}")
        folder.parent.mkdir(parents=True, exist_ok=True)
        plant(folder)
        lines = "".join(json.dumps(r) + "\n" for r in requests)
        out, err = driver.communicate(lines.encode(), timeout=timeout)
        assert driver.returncode == 0, err
        return [json.loads(line) for line in out.decode().splitlines()]


class RunningProduct:
    """A process named quillmark.exe, as the task list sees it."""

    def __init__(self, folder):
        self.exe = pathlib.Path(folder) / "quillmark.exe"
        shutil.copy(shutil.which("sleep"), self.exe)
        self.process = subprocess.Popen([self.exe, "60"])
        time.sleep(0.1)

    def stop(self):
        self.process.kill()
        self.process.wait()


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.machine = StandinMachine()
        self.addCleanup(self.machine.close)

    def test_fresh_machine_answers_the_five_commands(self):
        m = self.machine
        out = m.bridge({"id": 1, "cmd": "setup_info"}, {"id": 2, "cmd": "app_running"},
                       {"id": 3, "cmd": "launch_app"}, {"id": 4, "cmd": "open_link", "args": {"url": "https://q.app/a"}},
                       {"id": 5, "cmd": "open_link", "args": {"url": "http://q.app/a"}},
                       {"id": 6, "cmd": "setup-info"})
        self.assertEqual(out, [
            {"id": 1, "ok": {"version": VERSION, "installed": None, "install_dir": DEFAULT_DIR, "app_running": False}},
            {"id": 2, "ok": False},
            {"id": 3, "err": "Quillmark could not be opened. Find it in the Start menu."},
            {"id": 4, "ok": None},
            {"id": 5, "err": "bad link"},
            {"id": 6, "err": "Command setup-info not found"},
        ])
        self.assertEqual((m.root / "opened-addresses.txt").read_text(), "https://q.app/a\n")

    def test_setup_info_text_is_exact(self):
        done = subprocess.run([BIN / "quillmark-bridge"], input=b'{"id":1,"cmd":"setup_info"}\n',
                              capture_output=True, env=self.machine.env, timeout=30)
        self.assertEqual(done.stdout.decode(), '{"id":1,"ok":{"version":"%s","installed":null,' % VERSION +
                         '"install_dir":"C:\\\\Program Files\\\\Quillmark","app_running":false}}\n')

    def test_readme_example_is_what_the_driver_writes(self):
        section = README.read_text().split("## The command bridge from outside", 1)[1].split("\n## ", 1)[0]
        blocks = re.findall(r"(?:^    \S.*\n)+", section, flags=re.M)
        requests, answers = ([line[4:] for line in block.splitlines()] for block in blocks[:2])
        done = subprocess.run([BIN / "quillmark-bridge"], input="".join(r + "\n" for r in requests).encode(),
                              capture_output=True, env=self.machine.env, timeout=30)
        self.assertEqual(done.stdout.decode().splitlines(), answers)

    def test_malformed_lines_and_arguments_are_answered_and_the_driver_goes_on(self):
        out = self.machine.bridge("not json", "[1]", '{"id":9}', {"id": 10, "cmd": "install", "bytes": "AQI="},
                                  {"id": 11, "cmd": "install", "args": {"desktopShortcut": "yes"}},
                                  {"id": 12, "cmd": "open_link", "args": 7},
                                  {"id": 13, "cmd": "app_running"})
        # install answers from its task, so its answers may come after later synchronous ones.
        self.assertEqual([m["id"] for m in out[:3]], [None, None, 9])
        self.assertTrue(all(isinstance(m["err"], str) for m in out[:3]))
        by_id = {m["id"]: m for m in out[3:]}
        self.assertEqual(sorted(by_id), [10, 11, 12, 13])
        self.assertIn("bytes payload", by_id[10]["err"])
        self.assertEqual(by_id[11]["err"], "invalid args `desktopShortcut` for command `install`: "
                                           "invalid type: string \"yes\", expected a boolean")
        self.assertEqual(by_id[12]["err"], "invalid args `url` for command `open_link`: "
                                           "command open_link missing required key url")
        self.assertEqual(self.machine.staging_folders(), [])
        self.assertFalse(any("event" in m for m in out))

    def test_install_writes_the_product_and_reports_it(self):
        m = self.machine
        desktop = m.path("C:\\Users\\Public\\Desktop\\Quillmark.lnk")
        start = m.path("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillmark.lnk")
        for shortcut in (True, False):
            with self.subTest(desktopShortcut=shortcut):
                out = m.bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": shortcut}})
                self.assertEqual(out, [{"event": "setup-stage", "payload": "permission"},
                                       {"event": "setup-stage", "payload": "installing"}, {"id": 1, "ok": None}])
                self.assertEqual(m.staging_folders(), [])
                self.assertTrue(m.path(DEFAULT_DIR + "\\quillmark.exe").exists())
                self.assertTrue(start.exists())
                self.assertEqual(desktop.exists(), shortcut)
        values = m.registry()["64"][UNINSTALL]
        self.assertEqual(values["DisplayVersion"], VERSION)
        self.assertEqual(values["InstallLocation"], '"' + DEFAULT_DIR + '"')
        self.assertEqual(values["MainBinaryName"], "quillmark.exe")
        self.assertEqual(m.answer({"id": 2, "cmd": "setup_info"})["ok"],
                         {"version": VERSION, "installed": VERSION, "install_dir": DEFAULT_DIR, "app_running": False})

    def test_staged_installer_is_the_embedded_payload_byte_for_byte(self):
        m = self.machine
        m.env["QUILLMARK_STANDIN_INSTALLER_DELAY_MS"] = "3000"
        driver = subprocess.Popen([BIN / "quillmark-bridge"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=m.env)
        self.addCleanup(driver.kill)
        driver.stdin.write(b'{"id":1,"cmd":"install","args":{"desktopShortcut":true}}\n')
        driver.stdin.close()
        for line in driver.stdout:
            if b"installing" in line:
                break
        else:
            self.fail("the installer never started")
        [folder] = m.staging_folders()
        staged = (folder / "Quillmark installer.exe").read_bytes()
        self.assertEqual(staged, (BIN.parent / "payload/inner-installer.bin").read_bytes())
        self.assertEqual(json.loads(driver.stdout.readline()), {"id": 1, "ok": None})
        driver.wait(timeout=30)

    def test_entries_planted_at_the_staging_names_are_cleared_without_following_links(self):
        m = self.machine
        outside = outside_folder(m.root / "outside")
        installer = "Quillmark installer.exe"

        def old_installer_and_dll(folder):
            folder.mkdir()
            (folder / installer).write_bytes(b"not runnable")
            (folder / installer).chmod(0o644)
            (folder / "version.dll").write_bytes(b"planted")

        cases = link_cases(outside) + [("an old installer without execute permission and a DLL beside it",
                                        old_installer_and_dll)]
        before = snapshot(outside)
        for what, plant in cases:
            with self.subTest(what):
                out = m.bridge_planted(plant, {"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
                self.assertEqual(out, [{"event": "setup-stage", "payload": "permission"},
                                       {"event": "setup-stage", "payload": "installing"}, {"id": 1, "ok": None}])
                self.assertEqual(snapshot(outside), before)
                self.assertEqual(m.staging_folders(), [])
                self.assertTrue(m.path(DEFAULT_DIR + "\\quillmark.exe").exists())

    def test_file_at_the_staging_folders_name_is_reported_as_windows_does(self):
        out = self.machine.bridge_planted(lambda folder: folder.write_bytes(b"a file"),
                                          {"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
        self.assertEqual(out, [{"id": 1, "err": "Could not prepare the installer: Cannot create a file when that "
                                                "file already exists. (os error 183)"}])

    def test_installer_swapped_during_a_slow_prompt_is_not_what_runs(self):
        m = self.machine
        tools = m.root / "tools"
        tools.mkdir()
        impostor = tools / "impostor"
        impostor.write_text('#!/bin/sh\ntouch "$QUILLMARK_STANDIN_ROOT/impostor-ran"\n')
        # The prompt stands for another program of the same user that renames its own program over the staged
        # installer while the user reads the prompt.
        prompt = tools / "quillmark-elevation-prompt"
        prompt.write_text('#!/bin/sh\n'
                          'folder="$QUILLMARK_STANDIN_ROOT/C/Windows/Temp/QuillmarkSetup-$PPID"\n'
                          f'cp "{impostor}" "$folder/swap.tmp"\n'
                          'mv -f "$folder/swap.tmp" "$folder/Quillmark installer.exe" && '
                          'touch "$QUILLMARK_STANDIN_ROOT/swapped"\n'
                          'sleep 0.5\n')
        for program in (impostor, prompt):
            program.chmod(0o755)
        m.env.pop("QUILLMARK_STANDIN_ELEVATION")
        m.env["QUILLMARK_STANDIN_TOOLS"] = str(tools)
        out = m.bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
        self.assertTrue((m.root / "swapped").exists(), "the swap was not made")
        self.assertEqual(out, [{"event": "setup-stage", "payload": "permission"},
                               {"event": "setup-stage", "payload": "installing"}, {"id": 1, "ok": None}])
        self.assertFalse((m.root / "impostor-ran").exists())
        self.assertTrue(m.path(DEFAULT_DIR + "\\quillmark.exe").exists())
        self.assertEqual(m.staging_folders(), [])

    def test_declined_prompt_is_cancelled_without_installing(self):
        m = self.machine
        m.env["QUILLMARK_STANDIN_ELEVATION"] = "no"
        out = m.bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}})
        self.assertEqual(out, [{"event": "setup-stage", "payload": "permission"}, {"id": 1, "err": "cancelled"}])
        self.assertEqual(m.staging_folders(), [])
        self.assertFalse(m.path(DEFAULT_DIR).exists())

    def test_installer_failures_become_sentences(self):
        m = self.machine
        cases = [("2", "Setup could not finish. If Quillmark is open, close it and try again."),
                 ("1", "Setup could not finish (code 1). Restart your PC and try again."),
                 ("3221225477", "Setup could not finish (code 3221225477). Restart your PC and try again.")]
        for code, sentence in cases:
            with self.subTest(code=code):
                m.env["QUILLMARK_STANDIN_INSTALLER_EXIT"] = code
                out = m.bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": False}})
                self.assertEqual(out[-1], {"id": 1, "err": sentence})
                self.assertEqual([e["payload"] for e in out[:-1]], ["permission", "installing"])
                self.assertEqual(m.staging_folders(), [])

    def test_running_product_is_seen_and_blocks_the_install(self):
        m = self.machine
        product = RunningProduct(m.root)
        self.addCleanup(product.stop)
        self.assertEqual(m.answer({"id": 1, "cmd": "app_running"})["ok"], True)
        self.assertEqual(m.answer({"id": 2, "cmd": "setup_info"})["ok"]["app_running"], True)
        out = m.bridge({"id": 3, "cmd": "install", "args": {"desktopShortcut": True}})
        self.assertEqual(out[-1]["err"], "Setup could not finish. If Quillmark is open, close it and try again.")

    def test_two_installs_at_once_both_answer(self):
        out = self.machine.bridge({"id": 1, "cmd": "install", "args": {"desktopShortcut": True}},
                                  {"id": 2, "cmd": "install", "args": {"desktopShortcut": True}},
                                  {"id": 3, "cmd": "app_running"})
        answers = {m["id"]: m for m in out if "id" in m}
        self.assertEqual(sorted(answers), [1, 2, 3])
        self.assertEqual(answers[3]["ok"], False)
        self.assertEqual(self.machine.staging_folders(), [])

    def test_registry_views_and_long_values(self):
        m = self.machine
        folder = m.path("D:\\Tools\\Quillmark")
        folder.mkdir(parents=True)
        (folder / "quillmark.exe").write_bytes(b"")
        cases = [
            ("32-bit view first", {"32": {UNINSTALL: {"InstallLocation": " \"D:\\Tools\\Quillmark\" "}},
                                   "64": {UNINSTALL: {"InstallLocation": "C:\\Elsewhere", "DisplayVersion": "0.9.2"}}},
             "0.9.2", "D:\\Tools\\Quillmark"),
            ("1,024 units count as absent", {"32": {UNINSTALL: {"InstallLocation": "D:\\" + "x" * 1021}},
                                             "64": {UNINSTALL: {"InstallLocation": "D:\\Tools\\Quillmark"}}},
             None, "D:\\Tools\\Quillmark"),
            ("no executable: default folder", {"64": {UNINSTALL: {"InstallLocation": "D:\\Nothing",
                                                                  "DisplayVersion": "0.9.2"}}},
             None, DEFAULT_DIR),
        ]
        for what, views, installed, folder_text in cases:
            with self.subTest(what):
                m.set_registry(views)
                info = m.answer({"id": 1, "cmd": "setup_info"})["ok"]
                self.assertEqual((info["installed"], info["install_dir"]), (installed, folder_text))

    def test_launch_starts_the_installed_product_in_its_folder(self):
        m = self.machine
        folder = m.path("D:\\Q")
        folder.mkdir(parents=True)
        marker = folder / "started-here"
        (folder / "quillmark.exe").write_text("#!/bin/sh\npwd > started-here\n")
        (folder / "quillmark.exe").chmod(0o755)
        m.set_registry({"64": {UNINSTALL: {"InstallLocation": "D:\\Q\\"}}})
        self.assertEqual(m.answer({"id": 1, "cmd": "launch_app"}), {"id": 1, "ok": None})
        for _ in range(50):
            if marker.exists() and marker.read_text():
                break
            time.sleep(0.05)
        self.assertEqual(marker.read_text().strip(), str(folder))


TOO_DEEP = "the request is nested more than 64 levels deep"


def nested(depth):
    """A JSON text of `depth` arrays, one inside the other."""
    return "[" * depth + "]" * depth


class OneAnswerPerLineTest(unittest.TestCase):
    """Whatever comes in, each request line gets exactly one whole answer line carrying the line's id."""

    def setUp(self):
        self.machine = StandinMachine()
        self.addCleanup(self.machine.close)

    def raw_output(self, lines, timeout=120):
        done = subprocess.run([BIN / "quillmark-bridge"], input="".join(l + "\n" for l in lines).encode(),
                              capture_output=True, env=self.machine.env, timeout=timeout)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        return done.stdout.decode().split("\n")[:-1]

    def test_many_concurrent_installs_give_one_line_each(self):
        # Each install answers from its own task thread while the driver still reads the next lines.
        count = 2000
        lines = self.raw_output([json.dumps({"id": i, "cmd": "install"}) for i in range(count)])
        self.assertEqual(len(lines), count)
        answers = [json.loads(line) for line in lines]
        self.assertEqual(sorted(a["id"] for a in answers), list(range(count)))
        self.assertTrue(all("missing required key desktopShortcut" in a["err"] for a in answers))

    def test_nesting_is_bounded_and_the_id_is_kept(self):
        cases = [
            ("request exactly at the bound", '{"id":1,"cmd":"open_link","args":%s}' % nested(63),
             {"id": 1, "err": "invalid args `url` for command `open_link`: command open_link missing required key url"}),
            ("args one level deeper", '{"id":2,"cmd":"open_link","args":%s}' % nested(64), {"id": 2, "err": TOO_DEEP}),
            ("args 200,000 deep", '{"id":3,"cmd":"install","args":%s}' % nested(200000), {"id": 3, "err": TOO_DEEP}),
            ("deep value after the id", '{"id":[4,{"k":"v"}],"x":%s,"cmd":"app_running"}' % nested(100000),
             {"id": [4, {"k": "v"}], "err": TOO_DEEP}),
            ("the id itself too deep", '{"id":%s,"cmd":"app_running"}' % nested(100000), {"id": None, "err": TOO_DEEP}),
            ("a deep array alone", nested(200000), {"id": None, "err": "the request is not a JSON object"}),
        ]
        lines = self.raw_output([line for _, line, _ in cases] + ['{"id":5,"cmd":"app_running"}'])
        self.assertEqual(len(lines), len(cases) + 1)
        for (what, _, expected), line in zip(cases, lines):
            with self.subTest(what):
                self.assertEqual(json.loads(line), expected)
        self.assertEqual(json.loads(lines[-1]), {"id": 5, "ok": False})

    def test_lines_that_are_no_request_keep_their_id(self):
        out = self.machine.bridge('{"id":"a","args":{}}', '{"id":7,"cmd":3}', '{"id":{"n":8},"cmd":"install","bytes":5}',
                                  '{"cmd":"app_running"}')
        self.assertEqual(out, [{"id": "a", "err": 'the request has no string "cmd"'},
                               {"id": 7, "err": 'the request has no string "cmd"'},
                               {"id": {"n": 8}, "err": '"bytes" is not a base64 string'},
                               {"id": None, "ok": False}])


if __name__ == "__main__":
    unittest.main()
