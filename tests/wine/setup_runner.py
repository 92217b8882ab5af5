"""The runner of the window checks: Quillmark Setup.exe started on the WebView2 runtime double with a scenario,
the double's log read as it grows, window-probe.exe looking at the window from outside, and the machine made
clean between runs. Importing it does nothing: a script names its build folders with BUILD.use() when it starts."""

import json
import pathlib
import re
import shutil
import subprocess

from check_harness import (BUILD, PREFIX, PRODUCT_KEY, UNINSTALL_KEY, WINE, CheckFailed, check, json_lines,
                           wait_for, windows_path, wine_quietly)

ORIGIN = "https://setup.quillmark.invalid"
PAGE = ORIGIN + "/index.html"
BACKGROUND = "#EEF2FA"
# Wine fills freed heap blocks, so a worker thread that reaches something freed crashes the run.
HEAP_CHECKS = {"WINEDEBUG": "warn+heap", "QUILLMARK_TEST_INSTALLER_DELAY_MS": "6000"}


class SetupRun:
    """One run of Quillmark Setup.exe on the double, playing `steps`; the double's log is read as it grows.
    `windows_variables` are set (or, given None, removed) by a batch file that then starts the setup: Wine gives
    a program started from Linux some variables of its own, LOCALAPPDATA among them."""

    def __init__(self, env, folder, steps, environment=None, env_extra=None, windows_variables=None):
        folder.mkdir(parents=True)
        script = folder / "scenario.jsonl"
        lines = ([environment] if environment else []) + steps
        script.write_text("".join(json.dumps(line) + "\n" for line in lines))
        self.log_path = folder / "double.jsonl"
        self.output = open(folder / "setup.out", "wb")
        run_env = dict(env, QUILLMARK_WEBVIEW2_DOUBLE_SCRIPT=windows_path(script),
                       QUILLMARK_WEBVIEW2_DOUBLE_LOG=windows_path(self.log_path), **(env_extra or {}))
        command = [WINE, str(BUILD.setup_exe)]
        if windows_variables is not None:
            batch = folder / "start.cmd"
            batch.write_text("@echo off\r\n" + "".join(f'set "{name}={value or ""}"\r\n'
                                                        for name, value in windows_variables.items())
                             + f'"{windows_path(BUILD.setup_exe)}"\r\nexit /b %errorlevel%\r\n')
            command = [WINE, "cmd", "/c", windows_path(batch)]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT, env=run_env)

    def log(self, mistakes_expected=False):
        lines = json_lines(self.log_path)
        refused = [line["scenario_error"] for line in lines if "scenario_error" in line]
        if refused and not mistakes_expected:
            raise CheckFailed(f"the WebView2 double refused its scenario: {refused}")
        return lines

    def wait_for_line(self, predicate, seconds, what):
        return wait_for(lambda: next((line for line in self.log() if predicate(line)), None), seconds, what)

    def wait_for_mark(self, name, seconds=60):
        return self.wait_for_line(lambda line: line.get("page") == "mark" and line.get("name") == name, seconds,
                                  f"the scenario did not reach \"{name}\"")

    def exit_status(self, seconds):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def output_text(self):
        self.output.flush()
        return (self.log_path.parent / "setup.out").read_bytes().decode("utf-8", "replace")

    def close_from_outside(self, env, what, seconds=15):
        """Sends WM_CLOSE from outside, which must end the process with status 0."""
        probe(env, "close")
        status = self.exit_status(seconds)
        check(status == 0, what, f"status {status}; it said: {self.output_text()[-400:]}")

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.output.close()


def probe(env, command, timeout_ms=15000, *arguments):
    """window-probe.exe's report on the setup window, with the X display it is on."""
    result = subprocess.run([WINE, str(BUILD.probe), command, str(timeout_ms), *map(str, arguments)], env=env,
                            capture_output=True, timeout=timeout_ms / 1000 + 60)
    lines = [line for line in result.stdout.decode("utf-8", "replace").splitlines() if line.startswith("{")]
    if not lines or not json.loads(lines[-1]).get("found"):
        raise CheckFailed(f"window-probe {command}: no window titled \"Quillmark Setup\"")
    return dict(json.loads(lines[-1]), display=env["DISPLAY"])


def message(request, source=PAGE):
    return {"do": "message", "source": source, "json": request}


def wait_answer(request_id, timeout_ms=15000):
    return {"do": "wait", "for": {"id": request_id}, "timeout_ms": timeout_ms}


def posted(log, document=None):
    """The messages the shell posted that reached a document of the page (the one numbered `document`, if
    given), parsed with their members in order."""
    return [json.loads(line["text"]) for line in log
            if line.get("page") == "delivered" and document in (None, line["document"])]


def answers_to(log, request_id):
    return [item for item in posted(log) if isinstance(item, dict) and item.get("id") == request_id]


def the_answer(log, request_id):
    found = answers_to(log, request_id)
    if len(found) != 1:
        raise CheckFailed(f"expected exactly one answer to request {request_id}, got {found}")
    return found[0]


def last_call(log, name):
    calls = [line for line in log if line.get("call") == name]
    if not calls:
        raise CheckFailed(f"the shell never called {name}")
    return calls[-1]


def clean_machine(env):
    """No product on the machine, whatever earlier checks left: no registry entries, no installation folder."""
    for key in (UNINSTALL_KEY, PRODUCT_KEY):
        for view in ("32", "64"):
            wine_quietly(env, "reg", "delete", key, "/f", "/reg:" + view)
    shutil.rmtree(PREFIX / "drive_c" / "Program Files" / "Quillmark", ignore_errors=True)


def check_background(window, when):
    check(set(window["pixels"].values()) == {BACKGROUND}, f"{when}: the client is {BACKGROUND}",
          str(window["pixels"]))


def installer_processes():
    """The pids of the staged inner installer's processes in this prefix (other Wine prefixes may run one too)."""
    found = []
    own_prefix = b"WINEPREFIX=" + str(PREFIX).encode()
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                command = (entry / "cmdline").read_bytes()
                environment = (entry / "environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if b"Quillmark installer.exe" in command and own_prefix in environment:
                found.append(int(entry.name))
    return found


def documents(log):
    """Each document the page loaded: its number and the index of its line in the log."""
    return {line["document"]: index for index, line in enumerate(log) if line.get("page") == "document"}


def failures(log):
    """The index in the log of each process failure the runtime double raised or reported, by kind, in order."""
    return [(line["kind"], index) for index, line in enumerate(log) if line.get("page") == "process_failed"
            and line.get("found", True)]


def check_waits(log, what, steps):
    """Every wait of `steps` was played, none of them in vain: a setup that ended before the scenario reached
    its waits has not shown that what they wait for comes."""
    waits = [line for line in log if line.get("page") == "wait"]
    wanted = sum(step.get("do") == "wait" for step in steps)
    check(len(waits) == wanted and all(line["found"] for line in waits),
          f"{what}: every message and document the page waited for came",
          f"{len(waits)} of the {wanted} waits played; in vain: {[line for line in waits if not line['found']]}")


def play_until_closed(env, folder, what, environment, steps, seconds=150, env_extra=None):
    """Runs the setup on `steps`, whose last is the page's close, until that closes it, which it must, with status
    0; gives the double's log."""
    print(f"== {what}", flush=True)
    clean_machine(env)
    run = SetupRun(env, folder / re.sub(r"\W+", "-", what), steps,
                   environment={"environment": "posted", **environment}, env_extra=env_extra)
    try:
        status = run.exit_status(seconds)
        said = run.output_text()[-400:]
    finally:
        run.end()
    log = run.log()
    closing = [line for line in log if line.get("page") == "message" and line["delivered"]
               and json.loads(line["json"]) == steps[-1]["json"]]
    check(status == 0 and closing, f"{what}: the setup goes on until the page closes it (status 0)",
          f"status {status}; the page's close {'reached' if closing else 'never reached'} it; {said}")
    check_waits(log, what, steps)
    return log
