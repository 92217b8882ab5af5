#!/usr/bin/env python3
"""Checks of Quillmark Setup.exe under Wine when the WebView2 runtime's environment does not simply arrive; run
by tests/wine/run.sh, with the double and the runner of the window checks (setup_runner.py).

The double is scripted to fail environment creation with a chosen HRESULT (in its handler or from the call
itself, once or every time) or to answer late. Only "the runtime is not there" shows the missing-runtime dialog,
and only after the runtime's handler has returned, also when a renewal after the browser's exit hears it during
an install (the install's worker goes on answering while the dialog shows, and nothing crashes: Wine's heap
checks make a freed object fatal); every other failure ends the process abnormally with the
runtime's description on the standard error stream and no dialog; a failure the SDK's loader retries is retried
and the window opens; an answer the runtime hands over inside the call (before the setup window exists) is
taken once the loop runs, a failure among them retried; the window is on screen in its background colour before the runtime answers; and after
an update of the installed runtime (a newer version registered, the old folder gone) the browser's exit brings
the new web view up on the new version. The web view's data folder follows LOCALAPPDATA, and the known local
application data folder when that is not set or not a full path.

Usage: environment_checks.py BIN_DIR WINE_TESTS_DIR
(WINEPREFIX, WINE64, WINESERVER and the other Wine variables come from the environment.)
"""

import os
import shutil
import subprocess
import sys
import time

from check_harness import (BUILD, PREFIX, WINE, check, on_the_double, part, precondition, remove_staging_leftovers, run_checks,
                           script_arguments, wait_for, within, x_windows)
from setup_runner import (HEAP_CHECKS, PAGE, SetupRun, check_background, clean_machine, installer_processes,
                          probe)

E_ACCESSDENIED = 0x80070005
E_FAIL = 0x80004005
DISK_FULL = 0x80070070  # HRESULT_FROM_WIN32(ERROR_DISK_FULL)
NOT_FOUND = 0x80070002  # HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
ABNORMAL_STATUS = 3


def signed(hresult):
    return hresult - (1 << 32) if hresult & 0x80000000 else hresult


def failing(hresult, times=-1, where="handler"):
    return {"environment": "posted", "fails": {"hresult": signed(hresult), "times": times, "in": where}}


def check_abnormal_end(env, folder, what, environment, hresult):
    print(f"== {what}: an abnormal end with the runtime's description, no dialog", flush=True)
    run = SetupRun(env, folder, [], environment=environment)
    dialogs = []
    try:
        deadline = time.monotonic() + 60
        while run.process.poll() is None and time.monotonic() < deadline:
            dialogs += x_windows(env["DISPLAY"], "Error")
            time.sleep(0.2)
        status = run.exit_status(1)
    finally:
        run.end()
    said = (folder / "setup.out").read_text(errors="replace")
    check(status == ABNORMAL_STATUS, f"{what}: the process ends abnormally (status {ABNORMAL_STATUS})",
          f"status {status}; it said: {said[-500:]}")
    requests = [line for line in run.log() if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
    check(len(requests) == 2, f"{what}: the environment is asked for twice, as the SDK's loader does",
          str(requests))
    check(dialogs == [], f"{what}: no \"Error\" dialog shows", str(dialogs))
    check("error while running Setup: " in said and f"0x{hresult:08X}" in said,
          f"{what}: the standard error stream carries the start-failure message with the runtime's HRESULT",
          said[-500:])
    where = environment["fails"]["in"]
    precondition(requests and all(request["fails_in"] == where for request in requests),
                 f"{what}: every request failed where the runtime was told to fail it ({where})", str(requests))


def staging_folders():
    """The staging folders in the prefix's temporary folders: Wine's own, and the one Windows uses."""
    users = PREFIX / "drive_c" / "users"
    return [*users.glob("*/Temp/QuillmarkSetup-*"), *users.glob("*/AppData/Local/Temp/QuillmarkSetup-*")]


def click_ok(env, dialog):
    """Clicks the task dialog's one button, OK, which sits in its bottom right-hand corner."""
    x_env = dict(os.environ, DISPLAY=env["DISPLAY"])
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", dialog], env=x_env, capture_output=True,
                              text=True).stdout
    size = dict(line.split("=", 1) for line in geometry.split())
    subprocess.run(["xdotool", "mousemove", "--window", dialog, str(int(size["WIDTH"]) - 47),
                    str(int(size["HEIGHT"]) - 18), "click", "1"], env=x_env, check=False)


def check_missing(env, folder, what, environment, steps=(), install=False):
    print(f"== {what}: the missing-runtime dialog, shown from the message loop", flush=True)
    clean_machine(env)
    for leftover in staging_folders():
        shutil.rmtree(leftover, ignore_errors=True)
    run = SetupRun(env, folder, list(steps), environment=environment, env_extra=HEAP_CHECKS if install else None)
    try:
        dialog = wait_for(lambda: x_windows(env["DISPLAY"], "Error"), 60, f"{what}: no \"Error\" dialog showed")
        # A handler that showed the dialog would not have returned yet: its completion is not in the log.
        log = run.log()
        requests = [line for line in log if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
        completed = [line for line in log if line.get("completed") == "CreateWebViewEnvironmentWithOptionsInternal"]
        failed = [line for line in requests if line["fails"] is not None]
        check(len(failed) == 2 and len(completed) == len(requests),
              f"{what}: the dialog shows after the runtime's handler has returned from both requests (not inside "
              f"either)", f"{len(requests)} requests, {len(completed)} completions: {log[-4:]}")
        check(x_windows(env["DISPLAY"], "Quillmark Setup") == [],
              f"{what}: the setup window is gone while the dialog shows")
        if install:
            check(installer_processes(), f"{what}: the install goes on while the dialog shows")
            staged = staging_folders()
            check(staged, f"{what}: the install's staging folder is there while it runs")
            # The worker removes the staging folder once the installer has ended, and then answers.
            wait_for(lambda: not any(folder.exists() for folder in staged), 90,
                     f"{what}: the install's worker did not finish")
            check(run.process.poll() is None and x_windows(env["DISPLAY"], "Error") == dialog
                  and "Unhandled" not in run.output_text(),
                  f"{what}: the install's worker ends and answers while the dialog shows, and nothing crashes",
                  f"status {run.process.poll()}; it said: {run.output_text()[-500:]}")
        click_ok(env, dialog[0])
        status = run.exit_status(30)
        check(status == ABNORMAL_STATUS, f"{what}: dismissing the dialog ends the process abnormally",
              f"status {status}")
    finally:
        run.end()
        remove_staging_leftovers()


def check_retried(env, folder, hresult, where):
    what = f"environment creation failing once with 0x{hresult:08X} (in the {where})"
    print(f"== {what}: asked again, the window opens", flush=True)
    run = SetupRun(env, folder, [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 120000}],
                   environment=failing(hresult, times=1, where=where))
    try:
        run.wait_for_mark("loaded", 60)
        requests = [line for line in run.log() if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
        precondition(requests and requests[0]["fails_in"] == where
                     and all(request["fails"] is None for request in requests[1:]),
                     f"{what}: the first request failed in the {where}, and only the first", str(requests))
        check(len(requests) == 2, f"{what}: the environment is asked for again after the failure and the page loads",
              str(requests))
        probe(env, "close")
        status = run.exit_status(30)
        check(status == 0, f"{what}: the window then closes with status 0", f"status {status}")
    finally:
        run.end()


def check_answered_inside_call(env, folder, what, environment, requests_expected):
    print(f"== {what}: the answer is taken from the loop once the window is there, and the page loads", flush=True)
    run = SetupRun(env, folder, [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 120000}],
                   environment=environment)
    try:
        loaded = within(lambda: any(line.get("page") == "mark" and line.get("name") == "loaded" for line in run.log()),
                        60)
        lines = run.log()
        requests = [line for line in lines if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
        handled = [line["handler_result"] for line in lines
                   if line.get("completed") == "CreateWebViewEnvironmentWithOptionsInternal"]
        precondition(requests, f"{what}: the shell asked for an environment")
        check(loaded and len(requests) == requests_expected and handled == [0] * requests_expected,
              f"{what}: {requests_expected} request(s), each handler returning at once, and the page loads",
              f"loaded {loaded}, handlers {handled}, requests {requests}")
        probe(env, "close")
        check(run.exit_status(30) == 0, f"{what}: the window then closes with status 0")
    finally:
        run.end()


def check_window_before_answer(env, folder):
    what = "an environment that answers after 4 s"
    print(f"== {what}: the window is on screen first", flush=True)
    run = SetupRun(env, folder, [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 120000}],
                   environment={"environment": "posted", "answer_after_ms": 4000})
    try:
        run.wait_for_line(lambda line: line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal", 60,
                          "the shell did not ask for an environment")
        window = probe(env, "inspect")
        answered = [line for line in run.log() if line.get("answer")]
        check(answered == [] and window["visible"], f"{what}: the window is visible before the runtime answers",
              str(answered))
        check_background(window, f"{what}, before the answer")
        run.wait_for_mark("loaded", 60)
        probe(env, "close")
        check(run.exit_status(30) == 0, f"{what}: the window closes with status 0")
    finally:
        run.end()


STABLE_CLIENT_STATE = r"HKLM\SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def register_runtime(env, version):
    """A copy of the double installed as the stable runtime `version`, registered as EdgeUpdate does."""
    folder = PREFIX / "drive_c" / "webview2-installed" / version
    (folder / "EBWebView" / "x64").mkdir(parents=True, exist_ok=True)
    shutil.copyfile(BUILD.test_bin / "EmbeddedBrowserWebView.dll",
                    folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
    subprocess.run([WINE, "reg", "add", STABLE_CLIENT_STATE, "/v", "EBWebView", "/t", "REG_SZ", "/d",
                    f"C:\\webview2-installed\\{version}", "/f", "/reg:32"], env=env, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return folder


def check_updated_runtime(env, folder, slow_exit):
    """After the browser's exit the new web view comes up on the new runtime; with `slow_exit` the old browser's
    processes take longer to end than the setup waits for them, and the new version is refused meanwhile."""
    what = "the installed runtime updated while the setup runs" + (
        ", its old browser's processes ending 8 s after its exit" if slow_exit else "")
    print(f"== {what}: after the browser's exit the new web view comes up on the new runtime", flush=True)
    env = {key: value for key, value in env.items() if key != "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}
    old = register_runtime(env, "120.0.2210.91")
    run = SetupRun(env, folder, [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 6000},
                                 {"do": "process_failed", "kind": "browser_exited"}, {"do": "sleep", "ms": 120000}],
                   environment={"environment": "posted", "browser_exit_ms": 8000} if slow_exit else None)
    try:
        run.wait_for_mark("loaded", 60)
        # The update: a newer version folder registered, the old one removed.
        register_runtime(env, "121.0.2277.83")
        shutil.rmtree(old)
        wait_for(lambda: len([line for line in run.log() if line.get("name") == "loaded"]) == 2, 60,
                 f"{what}: no page loaded after the browser's exit")
        asked = [line for line in run.log() if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
        requests = [line["library"].lower() for line in asked]
        refused = [line["other_version_runs"] for line in asked[1:]]
        precondition(any(refused) == slow_exit, f"{what}: the new version was refused while the old browser "
                     "ended" if slow_exit else f"{what}: the new version was never refused", str(refused))
        check(len(requests) >= 2 and "\\120.0.2210.91\\" in requests[0]
              and all("\\121.0.2277.83\\" in request for request in requests[1:])
              and refused[-1] is False and (slow_exit or len(requests) == 2),
              f"{what}: the renewal finds the runtime again and asks the new version's library"
              + (", again until the old browser has ended" if slow_exit else ""), str(requests))
        probe(env, "close")
        check(run.exit_status(30) == 0, f"{what}: the window then closes with status 0")
    finally:
        run.end()
        subprocess.run([WINE, "reg", "delete", STABLE_CLIENT_STATE, "/f", "/reg:32"], env=env, check=False,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        shutil.rmtree(PREFIX / "drive_c" / "webview2-installed", ignore_errors=True)


def check_data_folder(env, folder):
    """The web view's data folder is under LOCALAPPDATA when that holds a full path, else under the known local
    application data folder."""
    known = "\\appdata\\local\\app.quillmark.setup\\ebwebview"
    for index, (what, value, expected) in enumerate([
            ("LOCALAPPDATA naming another folder", "C:\\elsewhere",
             "c:\\elsewhere\\app.quillmark.setup\\ebwebview"),
            ("LOCALAPPDATA not set", None, known),
            ("LOCALAPPDATA not a full path", "elsewhere", known)]):
        print(f"== {what}: where the web view keeps its data", flush=True)
        run = SetupRun(env, folder / f"data-{index}",
                       [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 120000}],
                       windows_variables={"LOCALAPPDATA": value})
        try:
            run.wait_for_mark("loaded", 60)
            requests = [line["user_data_folder"] for line in run.log()
                        if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
            check(len(requests) == 1 and requests[0].lower().endswith(expected) and requests[0][1:3] == ":\\",
                  f"{what}: the data folder is the full path ending in {expected}", str(requests))
            run.close_from_outside(env, f"{what}: the window then closes with status 0")
        finally:
            run.end()


def main():
    (bin_dir, test_bin), _ = script_arguments("environment_checks.py BIN_DIR WINE_TESTS_DIR", 2)
    BUILD.use(bin_dir, test_bin)
    with on_the_double(test_bin) as (env, scratch):
        for index, (what, environment, hresult) in enumerate([
                ("access denied on the data folder", failing(E_ACCESSDENIED), E_ACCESSDENIED),
                ("a full disk", failing(DISK_FULL), DISK_FULL),
                ("a request the runtime refuses at once", failing(E_FAIL, where="call"), E_FAIL)]):
            part(what, check_abnormal_end, env, scratch / f"abnormal-{index}", what, environment, hresult)
        install = [{"do": "message", "source": PAGE,
                    "json": {"id": 1, "cmd": "install", "args": {"desktopShortcut": False}}},
                   {"do": "wait", "for": {"event": "setup-stage", "payload": "installing"}, "timeout_ms": 60000},
                   {"do": "process_failed", "kind": "browser_exited"}, {"do": "sleep", "ms": 120000}]
        for index, (what, environment, steps, during_install) in enumerate([
                ("the runtime reports it is not there", failing(NOT_FOUND), [], False),
                ("the browser exits during an install and the runtime is then not there",
                 dict(failing(NOT_FOUND), fails={"hresult": signed(NOT_FOUND), "times": -1, "in": "handler",
                                                 "after": 1}), install, True)]):
            part(what, check_missing, env, scratch / f"missing-{index}", what, environment, steps,
                 during_install)
        part("a failure retried in the handler", check_retried, env, scratch / "retried-handler", E_ACCESSDENIED,
             "handler")
        part("a failure retried from the call", check_retried, env, scratch / "retried-call", E_FAIL, "call")
        for index, (what, environment, requests) in enumerate([
                ("an environment handed over inside the call", {"environment": "synchronous"}, 1),
                ("a failure handed over inside the call, once",
                 dict(failing(E_ACCESSDENIED, times=1), environment="synchronous"), 2)]):
            part(what, check_answered_inside_call, env, scratch / f"inside-{index}", what, environment, requests)
        part("the window before the runtime answers", check_window_before_answer, env, scratch / "late")
        part("the data folder", check_data_folder, env, scratch)
        part("an updated runtime", check_updated_runtime, env, scratch / "updated", False)
        part("an updated runtime whose old browser ends slowly", check_updated_runtime, env,
             scratch / "updated-slowly", True)


if __name__ == "__main__":
    sys.exit(run_checks("environment checks", main))
