"""The Wine checks' harness on the build machine, without Wine: a script reports every failure of its run and
then fails, importing a check script does nothing (it reads its command line only when it runs), and the
stages of run.sh, side by side, run every script and every run of it."""

import collections
import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap
import unittest

HERE = pathlib.Path(__file__).resolve().parent
SCRIPTS = sorted(path.stem for path in HERE.glob("*_checks.py")) + ["checks", "setup_runner"]


def run_script(body):
    """Runs a script of `body` built on the harness; gives (exit status, standard output, standard error)."""
    script = "import sys\nfrom check_harness import check, part, run_checks, CheckFailed\n" + textwrap.dedent(body)
    done = subprocess.run([sys.executable, "-c", script], cwd=HERE, capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=str(HERE)))
    return done.returncode, done.stdout, done.stderr


class ReportTest(unittest.TestCase):
    def test_every_failure_is_reported_then_the_script_fails(self):
        status, out, err = run_script("""
            def stops():
                raise CheckFailed("the window never showed")
            def crashes():
                {}["missing"]
            def main():
                check(False, "the first check", "its detail")
                check(True, "a check that holds")
                part("the part that stops", stops)
                part("the part that crashes", crashes)
                check(False, "a check after both parts")
            sys.exit(run_checks("sample checks", main))
        """)
        self.assertEqual(status, 1, out + err)
        self.assertIn("FAILED: 4 of the sample checks failed (1 passed)", err)
        summary = err.split("FAILED: 4 of the sample checks failed", 1)[1]
        for failure in ("the first check\n    its detail", "the part that stops stopped: the window never showed",
                        "the part that crashes stopped: KeyError('missing')", "a check after both parts"):
            self.assertIn("  - " + failure, summary)
        self.assertIn("ok  a check that holds", out)

    def test_a_run_whose_checks_all_hold_passes(self):
        status, out, err = run_script("""
            def main():
                check(True, "one")
                part("a part", lambda: check(True, "two"))
            sys.exit(run_checks("sample checks", main))
        """)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("all 2 sample checks passed", out)

    def test_a_precondition_is_no_pass_and_one_unmet_stops_its_part(self):
        status, out, err = run_script("""
            from check_harness import precondition
            def unmet():
                precondition(False, "the double failed the request", "its log")
                check(True, "a check after the unmet precondition")
            def main():
                precondition(True, "the double played its scenario")
                part("the part whose scenario did not play", unmet)
                check(True, "a check after the part")
            sys.exit(run_checks("sample checks", main))
        """)
        self.assertEqual(status, 1, out + err)
        self.assertIn("FAILED: 1 of the sample checks failed (1 passed)", err)
        self.assertIn("  - the part whose scenario did not play stopped: the scenario did not play as written: the "
                      "double failed the request\n    its log", err)
        self.assertNotIn("after the unmet precondition", out)

    def test_waits_the_scenario_never_played_fail_the_check_of_waits(self):
        steps = [{"do": "wait", "document": 2}, {"do": "sleep", "ms": 1}, {"do": "wait", "for": {"id": 2}}]
        played = {"page": "wait", "document": 2, "found": True}
        cases = [("both played and found", [played, dict(played, document=3)], 0),
                 ("one in vain", [played, dict(played, found=False)], 1),
                 ("one never played", [played], 1),
                 ("none played", [], 1)]
        for what, log, failures in cases:
            with self.subTest(what):
                status, out, err = run_script(f"""
                    from setup_runner import check_waits
                    sys.exit(run_checks("sample checks", lambda: check_waits({log!r}, "a run", {steps!r})))
                """)
                self.assertEqual(status, 1 if failures else 0, out + err)


def chosen(arguments, runs):
    """The runs script_arguments chooses from `runs` for a script given one folder and `arguments`."""
    done = subprocess.run([sys.executable, "-c", "import json; from check_harness import script_arguments; "
                           f"print(json.dumps(script_arguments('usage', 1, {runs!r})[1]))", "/tmp", *arguments],
                          cwd=HERE, capture_output=True, text=True, timeout=60)
    return json.loads(done.stdout) if done.returncode == 0 else None


class StagesTest(unittest.TestCase):
    def test_the_shares_of_a_script_run_each_of_its_runs_once(self):
        runs = [f"run{index}" for index in range(7)]
        for count in range(1, 5):
            with self.subTest(shares=count):
                shares = [chosen([f"{share}/{count}"], runs) for share in range(1, count + 1)]
                self.assertEqual(sorted(run for share in shares for run in share), runs)
        self.assertEqual(chosen([], runs), runs)
        self.assertEqual(chosen(["run3", "run1"], runs), ["run3", "run1"])
        self.assertIsNone(chosen(["run9"], runs))

    def test_run_sh_has_every_script_and_every_share_of_it(self):
        table = re.search(r"^stages=\((.*?)^\)", (HERE / "run.sh").read_text(), re.M | re.S)[1]
        stages = re.findall(r'^\s*"(\S+) [^"|]*(?:\| ([^"]*))?"', table, re.M)
        self.assertEqual({script for script, _ in stages}, {f"{name}.py" for name in SCRIPTS} - {"setup_runner.py"})
        shares = collections.defaultdict(list)
        for script, arguments in stages:
            share = re.fullmatch(r"(\d+)/(\d+)", arguments)
            shares[script].append((int(share[1]), int(share[2])) if share else (1, 1))
        for script, taken in shares.items():
            with self.subTest(script):
                count = taken[0][1]
                self.assertEqual(sorted(taken), [(share, count) for share in range(1, count + 1)])


class ImportTest(unittest.TestCase):
    def test_importing_a_check_script_needs_no_arguments_and_runs_nothing(self):
        for name in SCRIPTS:
            with self.subTest(name):
                done = subprocess.run([sys.executable, "-c", f"import {name}"], cwd=HERE,
                                      capture_output=True, text=True, timeout=60,
                                      env=dict(os.environ, PYTHONPATH=str(HERE)))
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))


if __name__ == "__main__":
    unittest.main()
