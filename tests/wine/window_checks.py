#!/usr/bin/env python3
"""Checks of the setup window of Quillmark Setup.exe under Wine, with a double of the WebView2 runtime; run by
tests/wine/run.sh.

The double (EmbeddedBrowserWebView.dll, found through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER) answers the shell's
real COM calls, records each of them, and plays the page's side from a scenario: asset requests, messages from
the page (and from foreign pages), navigations and new-window requests. window-probe.exe looks at the window
from outside: frame, size, centring, icon and the pixels of the client before and after the web view.

1. The page run (96 DPI): the frame and background before the web view exists, the window's own colour
   while the web view is made and its page loads (the double paints its colour late), the keyboard focus in the
   web view once it shows, then the web view's set-up,
   the four assets byte for byte with their content type and policy, 404 for other paths, the five commands
   and the stage events, foreign messages ignored, foreign navigations cancelled, new windows refused, refused
   window grants, and close from the page ending the process with status 0.
2. At 144 DPI: the window is 1170 x 780 and centred; moved, minimised and restored from outside, the runtime
   hears of the move and the web view is hidden and shown again; WM_CLOSE from outside ends it with status 0.
3. Close during install: WM_CLOSE while the inner installer runs ends the process at once with status 0, and
   the installer goes on to its end.
4. Faults of the runtime, scripted in the double: faults the setup cannot come back from end it abnormally with
   the reason (a web view that cannot be made, at start or again, also during an install; a page whose reloads keep failing; a hang
   past the limit when the budget is spent), and a scenario with a mistake ends the run with the double's own
   status; a late completion of a web view that has been replaced does nothing; the browser process exits during an install (a fresh environment makes a new web view in the same
   window, the page loads afresh and gets the install's later event), the renderer hangs (the page is waited
   for: one failure however often it is reported), the renderer exits (the third failure within a minute ends
   the setup, and names the failures as they came); a hang during an install that ends loses nothing, one past
   the limit gets the web view made again (the new one asked for before the old one closes), a hang that ends in
   the renderer's exit is one failure (told as both when it is the third), web views never handed over end the
   setup at the third within a minute, a hang whose
   script in the page fails or never completes is over once the runtime's reports stop, and a reload that fails
   is retried; events sent while the page navigates wait for the new
   document, answers go only to the document that asked, and a close from outside while the page reloads, or
   while the web view is made again after the browser's exit, ends the process with status 0.
5. A page brought back during an install (after the renderer's exit, and after the browser's): it asks the shell
   for the running install, is told its stage, and receives its outcome when it ends.

Usage: window_checks.py BIN_DIR WINE_TESTS_DIR [RUN ...]   (the runs named in RUNS below; all by default)
(WINEPREFIX, WINE64, WINESERVER and the other Wine variables come from the environment.)
"""

import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import time

from check_harness import (BUILD, LAUNCH_FAILURE, ROOT, UNINSTALL_KEY, VERSION, WINE, CheckFailed, check,
                           on_the_double, part, precondition, remove_staging_leftovers, restart_wine, run_checks, script_arguments,
                           wait_for, windows_path, wine_quietly)
from setup_runner import (BACKGROUND, HEAP_CHECKS, ORIGIN, PAGE, SetupRun, answers_to, check_background, check_waits,
                          clean_machine, documents, failures, installer_processes, last_call, message,
                          play_until_closed, posted, probe, the_answer, wait_answer)

# path -> (file under installer/ui, the start of its content type, the request's context in the double)
ASSETS = {
    "/index.html": ("index.html", "text/html", "document"),
    "/setup.css": ("setup.css", "text/css", "stylesheet"),
    "/setup.js": ("setup.js", "text/javascript", "script"),
    "/app-icon.png": ("app-icon.png", "image/png", "image"),
}
MISSING_PATHS = ["/missing.js", "/", "/Index.html", "/setup.css/", "/ui/setup.js"]
BASE_POLICY = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'"
WS_BORDER, WS_DLGFRAME, WS_THICKFRAME = 0x00800000, 0x00400000, 0x00040000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_EX_APPWINDOW = 0x00020000, 0x00010000, 0x00040000

# ---- The window from outside ---------------------------------------------------------------------------------

def check_frame(window, width, height, when):
    style, ex_style = window["style"], window["ex_style"]
    check(style & (WS_BORDER | WS_DLGFRAME) == 0, f"{when}: no caption or border", hex(style))
    check(style & WS_THICKFRAME == 0, f"{when}: no thick frame (not resizable from its edges)", hex(style))
    check(style & WS_MAXIMIZEBOX == 0, f"{when}: no maximise box", hex(style))
    check(style & WS_MINIMIZEBOX, f"{when}: a minimise box", hex(style))
    check(ex_style & WS_EX_APPWINDOW, f"{when}: WS_EX_APPWINDOW (its own taskbar entry)", hex(ex_style))
    check(window["visible"] and not window["owner"], f"{when}: visible, with no owner window")
    check(window["client_size"] == [width, height], f"{when}: client area {width} x {height}",
          str(window["client_size"]))
    left, top, right, bottom = window["window_rect"]
    area = window["work_area"]
    centre_offset = (abs((left + right) - (area[0] + area[2])) / 2, abs((top + bottom) - (area[1] + area[3])) / 2)
    check(max(centre_offset) <= 1, f"{when}: centred on the screen",
          f"window {window['window_rect']}, work area {area}")
    # Wine keeps icons per process, so the probe cannot read the window's icon; Wine's X11 driver hands the
    # window's icons to X as _NET_WM_ICON, whose images show their sizes.
    sizes = x_icon_sizes(window["display"])
    check(window["large_icon_metric"] in sizes, f"{when}: its icon at the system's large-icon size",
          f"icon images {sizes}, system {window['large_icon_metric']}")


def x_icon_sizes(display):
    """The sizes of the _NET_WM_ICON images of the X window titled "Quillmark Setup", as [width, height]."""
    env = dict(os.environ, DISPLAY=display)
    windows = subprocess.run(["xdotool", "search", "--name", "^Quillmark Setup$"], env=env, capture_output=True,
                             text=True).stdout.split()
    sizes = []
    for x_window in windows:
        icon = subprocess.run(["xprop", "-id", x_window, "_NET_WM_ICON"], env=env, capture_output=True,
                              text=True).stdout
        sizes += [[int(width), int(height)] for width, height in re.findall(r"Icon \((\d+) x (\d+)\)", icon)]
    return sizes


# ---- 1. The page run -------------------------------------------------------------------------------------------

def page_steps():
    asset_requests = [{"do": "request", "uri": ORIGIN + path, "context": context}
                      for path, (_, _, context) in ASSETS.items() if path != "/index.html"]
    foreign_sources = ["https://evil.example/index.html", "https://setup.quillmark.invalid.evil.example/index.html",
                       "http://setup.quillmark.invalid/index.html"]
    return [
        {"do": "mark", "name": "loaded"},
        *asset_requests,
        *[{"do": "request", "uri": ORIGIN + path} for path in MISSING_PATHS],
        {"do": "request", "uri": "https://elsewhere.example/setup.js", "context": "script"},
        {"do": "sleep", "ms": 4000},
        message({"id": 1, "cmd": "setup_info", "args": {}}),
        message({"id": 2, "cmd": "app_running", "args": {}}),
        message({"id": 3, "cmd": "open_link", "args": {"url": "http://x"}}),
        message({"id": 4, "cmd": "open_link", "args": {}}),
        message({"id": 5, "cmd": "launch_app", "args": {}}),
        message({"id": 6, "cmd": "Install", "args": {"desktopShortcut": False}}),
        message({"id": 7, "cmd": "install", "bytes": [1, 2, 3]}),
        message({"id": 8, "cmd": "install", "args": {"desktopShortcut": False}}),
        wait_answer(8, 90000),
        *[message({"id": 20 + index, "cmd": "app_running", "args": {}}, source)
          for index, source in enumerate(foreign_sources)],
        message({"id": 29, "cmd": "app_running", "args": {}}),
        wait_answer(29),
        message({"id": 30, "window": "main", "operation": "maximize", "args": {}}),
        message({"id": 31, "window": "main", "operation": "set_size", "args": {"width": 100, "height": 100}}),
        message({"id": 32, "window": "other", "operation": "close", "args": {}}),
        wait_answer(32),
        {"do": "navigate", "uri": "https://evil.example/"},
        {"do": "navigate", "uri": "https://setup.quillmark.invalid.evil.example/index.html"},
        {"do": "navigate", "uri": "http://setup.quillmark.invalid/index.html"},
        {"do": "navigate", "uri": PAGE},
        {"do": "new_window", "uri": "https://evil.example/"},
        {"do": "new_window", "uri": PAGE},
        message({"id": 40, "window": "main", "operation": "close", "args": {}}),
    ]


def check_page_run(env, folder):
    print("== Quillmark Setup.exe on the WebView2 double at 96 DPI", flush=True)
    clean_machine(env)
    release = folder.parent / "release-the-web-view"
    # The runtime paints the colour the shell sets 1.5 s late, and the page takes 3 s to load.
    run = SetupRun(env, folder, page_steps(), environment={"environment": "posted",
                                                           "controller_held_until": windows_path(release),
                                                           "background_delay_ms": 1500, "navigation_ms": 3000})
    try:
        run.wait_for_line(lambda line: line.get("call") == "Environment.CreateCoreWebView2Controller", 60,
                          "the shell did not ask for a web view")
        before = probe(env, "inspect")
        precondition(before["children"] == [], "the window is looked at before the web view exists",
                     str(before["children"]))
        check_frame(before, 780, 520, "at 96 DPI")
        check_background(before, "before the web view")
        watch = subprocess.Popen([WINE, str(BUILD.probe), "watch", "15000", "7000"], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        time.sleep(1.5)
        release.touch()
        seen = json.loads(watch.communicate(timeout=60)[0].decode().splitlines()[-1])
        check(seen.get("colours") == [BACKGROUND], f"while the web view is made and its page loads, the window "
              f"shows {BACKGROUND} only, however late the runtime paints its colour", str(seen))
        run.wait_for_mark("loaded")
        after = probe(env, "inspect")
        views = [child for child in after["children"] if child["class"] == "QuillmarkWebView2DoubleView"]
        check(len(views) == 1 and views[0]["rect"] == [0, 0, 780, 520] and views[0]["visible"],
              "the web view fills the client area", str(after["children"]))
        check(views[0]["focused"], "once the page shows, the keyboard focus is in the web view: Enter and Escape "
              "work without a click", str(after["children"]))
        check_background(after, "with the web view before the page paints")
        status = run.exit_status(150)
        check(status == 0, "close from the page ends the process with status 0", f"status {status}")
    finally:
        run.end()
    log = run.log()
    check_web_view_setup(log)
    check_assets(log)
    check_commands(log)
    check_refusals(log)


def check_web_view_setup(log):
    environment = last_call(log, "CreateWebViewEnvironmentWithOptionsInternal")
    check(environment["runtime_type"] == 1 and environment["check_running_instance"]
          and not environment["environment_options"],
          "the environment is asked for a runtime named by the override, checking the running instance",
          str(environment))
    folder = environment["user_data_folder"] or ""
    check(folder.lower().endswith("\\appdata\\local\\app.quillmark.setup\\ebwebview") and folder[1:3] == ":\\",
          "the web view's data lives under the local application data in app.quillmark.setup", folder)
    left_out = sorted({line["call"] for line in log if line.get("unsupported")})
    if left_out:
        print(f"  ..  calls the runtime double does not play (answered E_NOTIMPL): {left_out}", flush=True)
    check(all(line["ui_thread"] for line in log if "call" in line), "every call on the web view comes from the UI "
          "thread", str([line for line in log if "call" in line and not line["ui_thread"]][:3]))
    completions = [line for line in log if "completed" in line]
    check(completions and all(line.get("handler_result") == 0 for line in completions),
          "the shell's completion handlers succeed", str(completions or "no completions"))
    settings = {name: last_call(log, "Settings.put_" + name)["value"]
                for name in ("AreDevToolsEnabled", "IsZoomControlEnabled", "IsStatusBarEnabled",
                             "AreBrowserAcceleratorKeysEnabled", "AreDefaultContextMenusEnabled",
                             "IsPinchZoomEnabled", "IsSwipeNavigationEnabled")}
    check(not any(settings.values()), "developer tools, zoom control, status bar, browser keys, the default "
          "context menu, pinch zoom and swipe navigation are off", str(settings))
    first = {name: next(index for index, line in enumerate(log) if line.get("call") == name)
             for name in ("WebView.Navigate", "Controller.put_DefaultBackgroundColor")}
    check(first["Controller.put_DefaultBackgroundColor"] < first["WebView.Navigate"],
          "the background colour is set before the first navigation", str(first))
    check(last_call(log, "Controller.put_DefaultBackgroundColor")["argb"] == [0xFF, 0xEE, 0xF2, 0xFA],
          "the web view's background is opaque #EEF2FA")
    check(last_call(log, "Controller.put_AllowExternalDrop")["value"] is False, "external drops are refused")
    check(last_call(log, "Controller.put_Bounds")["bounds"] == [0, 0, 780, 520], "the web view's bounds are "
          "the client area", str(last_call(log, "Controller.put_Bounds")))
    filters = [(line["uri"], line["context"]) for line in log
               if line.get("call") == "WebView.AddWebResourceRequestedFilter"]
    check(filters == [(ORIGIN + "/*", 0)], "one resource filter: the origin, every context", str(filters))
    scripts = [line["script"] for line in log if line.get("call") == "WebView.AddScriptToExecuteOnDocumentCreated"]
    check(len(scripts) == 1 and "__SHELL__" in scripts[0] and "chrome.webview" in scripts[0],
          "one script injected: the bridge over chrome.webview")
    navigations = [line["uri"] for line in log if line.get("call") == "WebView.Navigate"]
    check(navigations == [PAGE], "the shell navigates to the start page once", str(navigations))


def served(log, uri):
    found = [line for line in log if line.get("page") == "request" and line["uri"] == uri]
    if not found:
        raise CheckFailed(f"the page never requested {uri}")
    return found[0]


def headers_of(response):
    pairs = [line.split(":", 1) for line in response["headers"].split("\r\n") if line]
    return {name.strip().lower(): value.strip() for name, value in pairs}


def check_assets(log):
    scripts = [line["script"] for line in log if line.get("call") == "WebView.AddScriptToExecuteOnDocumentCreated"]
    script_hash = "'sha256-" + base64.b64encode(hashlib.sha256(scripts[0].encode()).digest()).decode() + "'"
    expected_start = BASE_POLICY + " " + script_hash + "; connect-src "
    for path, (file_name, content_type, _) in ASSETS.items():
        response = served(log, ORIGIN + path)
        check(response["intercepted"] and response["answered"] and response["status"] == 200,
              f"{path} is answered with 200", str({k: v for k, v in response.items() if k != "body_hex"}))
        body = bytes.fromhex(response.get("body_hex", ""))
        check(body == (ROOT / "installer" / "ui" / file_name).read_bytes(),
              f"{path} serves exactly installer/ui/{file_name}", f"{len(body)} bytes")
        headers = headers_of(response)
        check(headers.get("content-type", "").startswith(content_type), f"{path} has the type {content_type}",
              response["headers"])
        policy = headers.get("content-security-policy", "")
        check(policy.startswith(expected_start), f"{path} carries the policy with the injected script's hash",
              policy)
        connect = policy[len(expected_start):]
        check(connect and not any(word in connect for word in ("*", "http:", "https:", "ws:", "data:")),
              f"{path}: connect-src admits the channel only", connect)
    for path in MISSING_PATHS:
        response = served(log, ORIGIN + path)
        check(response["answered"] and response["status"] == 404, f"{path} is answered with 404", str(response))
    foreign = served(log, "https://elsewhere.example/setup.js")
    check(not foreign["intercepted"], "a request outside the origin does not reach the shell")


def check_commands(log):
    info = the_answer(log, 1)
    check(list(info.get("ok", {}).keys()) == ["version", "installed", "install_dir", "app_running"]
          and info["ok"]["version"] == VERSION and info["ok"]["installed"] is None,
          "setup_info answers version, installed (null), install_dir and app_running in order", str(info))
    check(the_answer(log, 2) == {"id": 2, "ok": False}, "app_running answers false")
    check(the_answer(log, 3) == {"id": 3, "err": "bad link"}, "open_link refuses a bad link")
    check(the_answer(log, 4) == {"id": 4, "err": "invalid args `url` for command `open_link`: "
                                             "command open_link missing required key url"},
          "open_link without a url gives the argument error", str(the_answer(log, 4)))
    check(the_answer(log, 5) == {"id": 5, "err": LAUNCH_FAILURE}, "launch_app without the product says so",
          str(the_answer(log, 5)))
    check(the_answer(log, 6) == {"id": 6, "err": "Command Install not found"}, "a command name is matched exactly",
          str(the_answer(log, 6)))
    check(the_answer(log, 7) == {"id": 7, "err": "invalid args `desktopShortcut` for command `install`: command "
                                             "install expected a value for key desktopShortcut but the IPC call "
                                             "used a bytes payload"},
          "install with a bytes payload gives the argument error", str(the_answer(log, 7)))
    check(the_answer(log, 8) == {"id": 8, "ok": None}, "install resolves with null", str(the_answer(log, 8)))
    messages = posted(log)
    answer_at = messages.index({"id": 8, "ok": None})
    stages = [item["payload"] for item in messages[:answer_at]
              if isinstance(item, dict) and item.get("event") == "setup-stage"]
    check(stages == ["permission", "installing"], "setup-stage events \"permission\" then \"installing\" come "
          "before the install answer", str(stages))


def check_refusals(log):
    check(all(answers_to(log, request_id) == [] for request_id in (20, 21, 22)) and the_answer(log, 29),
          "messages from foreign pages (another host, a look-alike host, plain http) get no answer")
    for request_id, what in ((30, "maximise"), (31, "set_size"), (32, "an operation on another window")):
        answer = the_answer(log, request_id)
        check("err" in answer and "ok" not in answer, f"the page's request for {what} is refused", str(answer))
    navigations = {line["uri"]: line["cancelled"] for line in log
                   if line.get("page") == "navigation" and line["user_initiated"]}
    check(navigations == {"https://evil.example/": True,
                          "https://setup.quillmark.invalid.evil.example/index.html": True,
                          "http://setup.quillmark.invalid/index.html": True, PAGE: False},
          "navigations outside the origin are cancelled, the page itself is not", str(navigations))
    windows = [(line["handled"], line["new_window_given"]) for line in log if line.get("page") == "new_window"]
    check(windows == [(True, False), (True, False)], "new-window requests are handled with no new window",
          str(windows))


# ---- 2. 144 DPI --------------------------------------------------------------------------------------------------

def set_dpi(env, dpi):
    wine_quietly(env, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                 str(dpi), "/f")
    restart_wine(env)


def check_high_dpi(env, folder):
    print("== Quillmark Setup.exe at 144 DPI", flush=True)
    set_dpi(env, 144)
    run = SetupRun(env, folder, [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 120000}])
    try:
        run.wait_for_mark("loaded")
        window = probe(env, "inspect")
        check(window["dpi"] == 144, "the window is at 144 DPI", str(window["dpi"]))
        check_frame(window, 1170, 780, "at 144 DPI")
        check_window_integration(env, run, window)
        run.close_from_outside(env, "WM_CLOSE from outside ends the process with status 0", 30)
        bounds = last_call(run.log(), "Controller.put_Bounds")["bounds"]
        check(bounds == [0, 0, 1170, 780], "the web view fills the scaled client area", str(bounds))
    finally:
        run.end()
        set_dpi(env, 96)


def call_after(run, start, name, value=None, seconds=20):
    """The first call `name` (with `value`, if given) that the runtime was asked after the log's first `start`
    lines, or None when none comes within `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        found = next((line for line in run.log()[start:] if line.get("call") == name
                      and (value is None or line.get("value") == value)), None)
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def check_window_integration(env, run, window):
    """Moving, minimising and restoring the window from outside, as the desktop does."""
    left, top = window["window_rect"][:2]
    start = len(run.log())
    moved = probe(env, "move", 15000, left - 40, top - 30)
    check(moved["window_rect"][:2] == [left - 40, top - 30], "the window moves", str(moved["window_rect"]))
    check(call_after(run, start, "Controller.NotifyParentWindowPositionChanged"),
          "the runtime is told when the window moves")
    start = len(run.log())
    probe(env, "minimise")
    check(call_after(run, start, "Controller.put_IsVisible", False), "minimised, the web view is hidden")
    start = len(run.log())
    probe(env, "restore")
    check(call_after(run, start, "Controller.put_IsVisible", True), "restored, the web view is shown again")
    bounds = last_call(run.log(), "Controller.put_Bounds")["bounds"]
    check(bounds == [0, 0] + window["client_size"], "restored, the web view fills the client area again",
          str(bounds))


# ---- 3. Close during install -----------------------------------------------------------------------------------

def check_close_during_install(env, folder):
    print("== WM_CLOSE while the inner installer runs", flush=True)
    steps = [message({"id": 1, "cmd": "install", "args": {"desktopShortcut": False}}),
             {"do": "wait", "for": {"event": "setup-stage", "payload": "installing"}, "timeout_ms": 60000},
             {"do": "mark", "name": "installing"},
             {"do": "sleep", "ms": 120000}]
    run = SetupRun(env, folder, steps, env_extra={"QUILLMARK_TEST_INSTALLER_DELAY_MS": "12000"})
    try:
        run.wait_for_mark("installing", 90)
        check(installer_processes(), "the inner installer runs")
        run.close_from_outside(env, "WM_CLOSE during install ends the process at once with status 0", 10)
        check(answers_to(run.log(), 1) == [], "the page never receives the install answer")
        check(installer_processes(), "the inner installer goes on running after the setup process has ended")
        wait_for(lambda: not installer_processes(), 60, "the inner installer did not end")
    finally:
        run.end()
        for pid in installer_processes():
            os.kill(pid, 9)
    remove_staging_leftovers()


# ---- 4. Faults of the runtime ----------------------------------------------------------------------------------

ABNORMAL_EXIT = 3
# The status with which the double ends a host whose scenario has a mistake.
SCENARIO_MISTAKE = 99
E_ACCESSDENIED = 0x80070005 - (1 << 32)
E_FAIL = 0x80004005 - (1 << 32)
CONNECTION_ABORTED = 9  # COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED


def check_abnormal_end(run, description, seconds=120, when="then"):
    status = run.exit_status(seconds)
    check(status == ABNORMAL_EXIT, f"{when}: the process ends by itself, abnormally, without waiting on a dialog",
          f"status {status}")
    output = run.output_text()
    check("error while running Setup: " + description in output,
          f"{when}: the start-failure message gives the reason: \"{description}\"", output)


def check_refused_scenario(run, why, when):
    status = run.exit_status(60)
    check(status == SCENARIO_MISTAKE, f"{when}: the double ends the run with its own status", f"status {status}")
    refused = [line["scenario_error"] for line in run.log(mistakes_expected=True) if "scenario_error" in line]
    check(len(refused) == 1 and why in refused[0] and why in run.output_text(),
          f"{when}: the double says why, in its log and on the standard error stream: \"{why}\"",
          f"{refused}; {run.output_text()[-300:]}")


def renderer_exits_and_reloads(count):
    """The page's renderer exits `count` times, the page loading again after each."""
    steps = []
    for index in range(count):
        steps += [{"do": "process_failed", "kind": "render_exited"}, {"do": "wait", "document": index + 2}]
    return steps


def install_steps(first_id):
    return [message({"id": first_id, "cmd": "install", "args": {"desktopShortcut": False}})]


# Faults the setup does not come back from: (when, the double's environment line, the steps, what the setup
# says as it ends abnormally, or with None what the double says as it refuses the scenario).
UNRECOVERABLE = [
    ("the web view cannot be made at start", {"controller_fails": {"hresult": E_ACCESSDENIED, "times": 1}}, [],
     "the web view could not be created (HRESULT 0x80070005)"),
    ("the web view cannot be made after the browser's exit",
     {"controller_fails": {"hresult": E_ACCESSDENIED, "times": -1, "after": 1}},
     [{"do": "process_failed", "kind": "browser_exited"}, {"do": "sleep", "ms": 120000}],
     "the web view could not be created (HRESULT 0x80070005)"),
    # The install goes on posting to the page as the process ends: nothing it reaches may have been freed.
    ("the web view cannot be made after the browser's exit during an install",
     {"controller_fails": {"hresult": E_ACCESSDENIED, "times": -1, "after": 1}},
     [*install_steps(1), {"do": "wait", "for": {"event": "setup-stage", "payload": "installing"}, "timeout_ms": 60000},
      {"do": "process_failed", "kind": "browser_exited"}, {"do": "sleep", "ms": 120000}],
     "the web view could not be created (HRESULT 0x80070005)"),
    ("every reload after a renderer's exit fails",
     {"navigation_fails": {"in": "completion", "status": "connection_aborted", "times": -1, "after": 1}},
     [{"do": "sleep", "ms": 1000}, {"do": "process_failed", "kind": "render_exited"}, {"do": "sleep", "ms": 120000}],
     f"the web view could not be brought back after 3 failures within a minute: the page's render process exited, "
     f"then the page could not be loaded (web error status {CONNECTION_ABORTED}), then the page could not be loaded "
     f"(web error status {CONNECTION_ABORTED})"),
    ("a hang past the limit when two failures came within the minute",
     {}, [*renderer_exits_and_reloads(2), {"do": "hang", "ms": 120000}],
     "the web view could not be brought back after 3 failures within a minute: the page's render process exited, "
     "then the page's render process exited, then the page's render process stopped responding; the page's render "
     "process has not responded for 30 s"),
    ("a hang that ends in the renderer's exit when two failures came within the minute",
     {}, [*renderer_exits_and_reloads(2), {"do": "hang", "ms": 9000, "ends_in": "render_exited"},
          {"do": "sleep", "ms": 120000}],
     "the web view could not be brought back after 3 failures within a minute: the page's render process exited, "
     "then the page's render process exited, then the page's render process stopped responding, then exited"),
    ("no web view is ever handed over", {"controller_stalls": {"times": -1}}, [],
     "the web view could not be brought back after 3 failures within a minute: the web view was not ready within "
     "20 s, then the web view was not ready within 20 s, then the web view was not ready within 20 s"),
    ("no environment is ever handed over", {"environment_stalls": {"times": -1}}, [],
     "the web view could not be brought back after 3 failures within a minute: the web view was not ready within "
     "20 s, then the web view was not ready within 20 s, then the web view was not ready within 20 s"),
    ("a scenario with an unknown step", {}, [{"do": "hover", "uri": PAGE}], "line 2: unknown step \"hover\""),
    ("a scenario with a wait for document 0", {}, [{"do": "wait", "document": 0}],
     "line 2: a wait for document 0, which has loaded by then (document 1 has)"),
    ("a scenario with a wait for the document loaded before the steps", {}, [{"do": "wait", "document": 1}],
     "line 2: a wait for document 1, which has loaded by then (document 1 has)"),
    ("a scenario with a wait for a document waited for before", {},
     [{"do": "process_failed", "kind": "render_exited"}, {"do": "wait", "document": 3},
      {"do": "wait", "document": 2}],
     "line 4: a wait for document 2, which has loaded by then (document 3 has)"),
    ("a scenario with a time limit on a failure that waits for nothing", {},
     [{"do": "process_failed", "kind": "render_exited", "timeout_ms": 100}],
     "line 2: \"timeout_ms\" bounds only a failure that waits for a post (\"after_post\")"),
    ("a scenario with hang reports that never pause", {"unresponsive_report_ms": 0}, [],
     "line 1: \"unresponsive_report_ms\" must be at least 1"),
    ("a scenario with an unknown kind of failure", {}, [{"do": "process_failed", "kind": "render_hung"}],
     "line 2: \"kind\" is \"render_hung\""),
    ("a scenario with a misspelt \"in\"", {"fails": {"hresult": E_ACCESSDENIED, "in": "cal"}}, [],
     "line 1: \"in\" is \"cal\""),
    ("a scenario with a misspelt member", {}, [{"do": "wait", "document": 2, "timout_ms": 100}],
     "line 2: unknown member \"timout_ms\""),
    ("a scenario with a misspelt member of what a wait is for", {},
     [{"do": "wait", "for": {"event": "setup-stage", "paylod": "installing"}, "timeout_ms": 100}],
     "line 2: unknown member \"paylod\" (in \"for\")"),
    ("a scenario with a wait for any message", {}, [{"do": "wait", "for": {}, "timeout_ms": 100}],
     "line 2: \"for\" names no member"),
    ("a scenario with a misspelt member of the post a failure waits for", {},
     [{"do": "process_failed", "kind": "render_exited", "after_post": {"evnt": "setup-stage"}, "timeout_ms": 100}],
     "line 2: unknown member \"evnt\" (in \"after_post\")"),
    ("a scenario with a misspelt member of a message", {}, [message({"id": 1, "cmnd": "setup_info", "args": {}})],
     "line 2: unknown member \"cmnd\" (in \"json\")"),
    ("a scenario with a misspelt member of a message given as text", {},
     [message('{"id": 1, "shel": "running_install"}')],
     "line 2: unknown member \"shel\" (in \"json\")"),
    ("a scenario with a message whose text is not JSON", {}, [message('{"id": 1, "cmd": ')],
     "line 2: \"json\" is text that is not JSON"),
    ("a scenario with a shared renderer that is not true or false", {"shared_renderer": "yes"}, [],
     "line 1: \"shared_renderer\" must be true or false"),
    ("a scenario with a second environment line", {}, [{"environment": "synchronous"}],
     "line 2: a second environment line (the first is line 1)"),
    ("a scenario with an environment failure that succeeds", {"fails": {"hresult": 0}}, [],
     "line 1: \"hresult\" must be a failing HRESULT"),
    ("a scenario with a web view failure that never comes",
     {"controller_fails": {"hresult": E_ACCESSDENIED, "times": 0}}, [],
     "line 1: \"times\" must be -1 (every one) or a whole number from 1"),
]


def check_unrecoverable(env, folder):
    print("== faults the setup does not come back from, and scenarios the double refuses", flush=True)
    clean_machine(env)
    for when, environment, steps, said in UNRECOVERABLE:
        run = SetupRun(env, folder / re.sub(r"\W+", "-", when), steps,
                       environment={"environment": "posted", **environment},
                       env_extra=HEAP_CHECKS if "controller_fails" in environment else None)
        try:
            if when.startswith("a scenario"):
                check_refused_scenario(run, said, when)
            else:
                check_abnormal_end(run, said, 120, when)
        finally:
            run.end()
        if "navigation_fails" in environment:
            failed = [line for line in run.log() if line.get("page") == "navigation_failed"]
            precondition(len(failed) == 2 and all(line["fails_in"] == "completion"
                                                  and line["status"] == CONNECTION_ABORTED for line in failed),
                         f"{when}: both reloads failed in their completion, with the status the runtime gave",
                         str(failed))
    wait_for(lambda: not installer_processes(), 90, "the inner installer did not end")
    remove_staging_leftovers()


def check_late_callbacks(env, folder):
    """The browser exits twice in a row: the second web view's completion of its script, which comes after the
    third has been asked for (failed, as its browser has gone), does nothing."""
    print("== a late completion of a replaced web view", flush=True)
    steps = [{"do": "mark", "name": "loaded"},
             {"do": "process_failed", "kind": "browser_exited"},
             {"do": "sleep", "ms": 2500},
             {"do": "process_failed", "kind": "browser_exited"},
             {"do": "wait", "document": 2, "timeout_ms": 60000},
             {"do": "mark", "name": "back"},
             {"do": "sleep", "ms": 120000}]
    run = SetupRun(env, folder, steps, environment={"environment": "posted", "script_added_after_ms": 6000})
    try:
        run.wait_for_mark("back", 120)
        run.close_from_outside(env, "after a late completion of a replaced web view the page loads in the third and "
                               "the window closes with status 0")
    finally:
        run.end()
    log = run.log()
    check_waits(log, "after a late completion of a replaced web view", steps)
    controllers = [index for index, line in enumerate(log) if line.get("call") == "Environment.CreateCoreWebView2Controller"]
    late = [index for index, line in enumerate(log) if line.get("completed") == "WebView.AddScriptToExecuteOnDocumentCreated"
            and line["result"] != 0]
    check(len(controllers) == 3 and len(late) == 1 and late[0] > controllers[2],
          "the second web view's script completion failed, and came once the third web view was asked for",
          f"controllers at {controllers}, failed completions at {late}")
    navigations = [line for line in log if line.get("call") == "WebView.Navigate"]
    check(len(navigations) == 2 and not any(line.get("after_close") for line in navigations),
          "the late completion opens no page: each live web view navigates once", str(navigations))


def check_browser_and_renderer_failures(env, folder):
    """The browser process exits during an install, then the page's renderer hangs for a while, reported again
    and again, then it exits: the first two are recovered from, the third within a minute ends the setup."""
    print("== the runtime's processes fail: browser during an install, renderer hung, renderer exited", flush=True)
    clean_machine(env)
    steps = [
        {"do": "mark", "name": "loaded"},
        *install_steps(1),
        # The runtime tells the host 8 s after the browser has gone: meanwhile the shell's posts fail.
        {"do": "process_failed", "kind": "browser_exited", "notice_after_ms": 8000,
         "after_post": {"event": "setup-stage", "payload": "permission"}, "timeout_ms": 60000},
        {"do": "wait", "document": 2, "timeout_ms": 60000},
        {"do": "wait", "for": {"event": "setup-stage", "payload": "installing"}, "timeout_ms": 60000},
        message({"id": 2, "cmd": "setup_info", "args": {}}),
        wait_answer(2, 60000),
        # Long enough for the runtime's report period to come round at least twice with time to spare.
        {"do": "hang", "ms": 14000},
        message({"id": 3, "cmd": "app_running", "args": {}}),
        wait_answer(3, 60000),
        {"do": "process_failed", "kind": "render_exited"},
        {"do": "sleep", "ms": 120000},
    ]
    run = SetupRun(env, folder, steps)
    try:
        check_abnormal_end(run, "the web view could not be brought back after 3 failures within a minute: the "
                                "browser process exited, then the page's render process stopped responding, then "
                                "the page's render process exited", when="at the third failure within a minute")
    finally:
        run.end()
    log = run.log()
    check_waits(log, "after each failure", steps)
    loaded = documents(log)
    failed = failures(log)
    kinds = [kind for kind, _ in failed]
    precondition(kinds[:1] == ["browser_exited"] and kinds[-1:] == ["render_exited"]
                 and len(kinds) >= 4 and set(kinds[1:-1]) == {"render_unresponsive"},
                 "the browser's exit, the hang reported more than once, and the renderer's exit were raised",
                 str(failed))
    check(sorted(loaded) == [1, 2] and loaded[1] < failed[0][1] < loaded[2],
          "after the browser's exit the page loads afresh; not while it hangs, nor after the third failure",
          f"documents {loaded}, failures {failed}")
    environments = [line for line in log if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
    check(len(environments) == 2 and environments[0]["user_data_folder"] == environments[1]["user_data_folder"],
          "the browser's exit brings a fresh environment on the same data folder", str(environments))
    parents = {line["parent"] for line in log if line.get("call") == "Environment.CreateCoreWebView2Controller"}
    controllers = [line for line in log if line.get("call") == "Environment.CreateCoreWebView2Controller"]
    check(len(controllers) == 2 and len(parents) == 1 and not any(line["browser_gone"] for line in controllers),
          "the new web view is made in the same window, from the fresh environment", str(controllers))
    refused = [line["text"] for line in log if line.get("call") == "WebView.PostWebMessageAsJson"
               and line.get("after_close")]
    check('{"event":"setup-stage","payload":"installing"}' in refused,
          "the browser has gone before the runtime says so: the shell's post of \"installing\" fails", str(refused))
    check(any(item == {"event": "setup-stage", "payload": "installing"} for item in posted(log, 2)),
          "the install goes on: its \"installing\" event, refused once, reaches the page loaded after the "
          "browser's exit")
    check(answers_to(log, 1) == [], "the install's answer is not given to a page that did not ask for it",
          str(answers_to(log, 1)))
    info = [item for item in posted(log, 2) if item.get("id") == 2]
    check(len(info) == 1 and "ok" in info[0], "the new page's request is answered", str(info))
    check([item for item in posted(log, 2) if item.get("id") == 3] == [{"id": 3, "ok": False}],
          "once the hung page answers, its own request is answered in the same document")
    wait_for(lambda: not installer_processes(), 90, "the inner installer did not end")
    installed = subprocess.run([WINE, "reg", "query", UNINSTALL_KEY, "/reg:64"], env=env, capture_output=True)
    check(installed.returncode == 0, "the inner installer finished the install")
    remove_staging_leftovers()


def hang_during_install(ms, then):
    return [{"do": "mark", "name": "loaded"}, *install_steps(1), {"do": "hang", "ms": ms}, *then,
            message({"id": 9, "window": "main", "operation": "close", "args": {}})]


def stages_in(log, document):
    return [item["payload"] for item in posted(log, document) if item.get("event") == "setup-stage"]


def check_short_hang(log):
    reports = [index for kind, index in failures(log) if kind == "render_unresponsive"]
    precondition(len(reports) >= 4, "the runtime reports the hung renderer again and again while it lasts",
                 str(reports))
    check(sorted(documents(log)) == [1] and not any(line.get("call") == "WebView.Reload" for line in log),
          "the page is waited for: neither reloaded nor made again", str(documents(log)))
    page = posted(log, 1)
    check(stages_in(log, 1) == ["permission", "installing"] and answers_to(log, 1) == [{"id": 1, "ok": None}]
          and page.index({"id": 1, "ok": None}) > page.index({"event": "setup-stage", "payload": "installing"}),
          "once it answers, the same page gets the stage events, then the install's answer", str(page))


def check_long_hang(log):
    controllers = [index for index, line in enumerate(log)
                   if line.get("call") == "Environment.CreateCoreWebView2Controller"]
    environments = [line for line in log if line.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
    check(len(controllers) == 2 and len(environments) == 1,
          "past the limit the web view is made again, once, in the environment the browser still runs",
          f"controllers {controllers}, environments {len(environments)}")
    closes = [index for index, line in enumerate(log) if line.get("call") == "Controller.Close"]
    check(closes and controllers[1] < closes[0]
          and not any(line["browser_shutting_down"] for line in log
                      if line.get("call") == "Environment.CreateCoreWebView2Controller"),
          "the new web view is asked for before the old one is closed, which would shut the browser down",
          f"controllers {controllers}, closes {closes}")
    reports = [index for kind, index in failures(log) if kind == "render_unresponsive"]
    check(len([index for index in reports if index < controllers[1]]) >= 6,
          "the hang was waited for through its reports first, well past the runtime's report period", str(reports))
    loaded = documents(log)
    check(sorted(loaded) == [1, 2] and loaded[2] > controllers[1], "the new web view loads the page afresh",
          str(loaded))
    check([item for item in posted(log, 2) if item.get("id") == 2] == [{"id": 2, "ok": False}]
          and answers_to(log, 1) == [],
          "the new page is answered; the install's answer is not given to a page that did not ask", str(posted(log)))


def check_failed_reload(log):
    order = [line.get("page") for line in log if line.get("page") in ("process_failed", "error_page",
                                                                      "navigation_failed", "document")]
    check(order == ["document", "process_failed", "error_page", "navigation_failed", "document"],
          "the renderer's exit, the runtime's error page, the reload that failed, then the page loads", str(order))
    failed = next(line for line in log if line.get("page") == "navigation_failed")
    precondition(failed["fails_in"] == "completion" and failed["status"] == CONNECTION_ABORTED,
                 "the reload failed in its completion, with the status the runtime gave", str(failed))
    check(the_answer(log, 2) == {"id": 2, "ok": False} and posted(log, 2) == [{"id": 2, "ok": False}],
          "the page loaded at the second attempt is answered", str(posted(log)))


def check_hang_ending_in_exit(log):
    kinds = [kind for kind, _ in failures(log)]
    precondition(kinds[:1] == ["render_unresponsive"] and kinds[-2:] == ["render_exited", "browser_exited"]
                 and set(kinds[:-2]) == {"render_unresponsive"},
                 "the renderer hung, reported as such, then exited; then the browser exited", str(kinds))
    check(sorted(documents(log)) == [1, 2, 3],
          "the page loads again after the hung renderer's exit, and again after the browser's: the hang that ended "
          "in an exit was one failure, so the browser's exit was the second, not the third", str(documents(log)))
    check([item for item in posted(log, 3) if item.get("id") == 2] == [{"id": 2, "ok": False}],
          "the page brought back the second time is answered", str(posted(log)))


def check_hang_without_probe(log):
    kinds = [kind for kind, _ in failures(log)]
    precondition(kinds and set(kinds) == {"render_unresponsive"}, "the renderer hung, reported as such", str(kinds))
    probes = [line for line in log if line.get("page") == "script_never_completes"
              or line.get("completed") == "ExecuteScript"]
    precondition(probes and all(line.get("page") == "script_never_completes" or line["result"] != 0
                                for line in probes),
                 "no script the shell ran in the page told it that the page answered", str(probes))
    controllers = [line for line in log if line.get("call") == "Environment.CreateCoreWebView2Controller"]
    check(sorted(documents(log)) == [1] and len(controllers) == 1,
          "the page is waited for, not made again", f"documents {documents(log)}, controllers {len(controllers)}")
    check([item for item in posted(log, 1) if item.get("id") == 2] == [{"id": 2, "ok": False}],
          "once the reports stop, the same page gets the answer that waited for it", str(posted(log)))


def calls(log, name):
    """The index in the log of each call `name` the host made."""
    return [index for index, line in enumerate(log) if line.get("call") == name]


def check_answered_after(log, what):
    check([item for item in posted(log, 2) if item.get("id") == 2] == [{"id": 2, "ok": False}],
          f"{what}: the page that came back is answered", str(posted(log)))


def check_hang_reported_slowly(log):
    reports = [index for kind, index in failures(log) if kind == "render_unresponsive"]
    controllers = calls(log, "Environment.CreateCoreWebView2Controller")
    precondition(len(reports) >= 2, "the runtime reported the hang more than once, 15 s apart", str(reports))
    check(len(controllers) == 2 and sorted(documents(log)) == [1, 2],
          "a hang whose reports come 15 s apart is one hang: past the limit the web view is made again, once",
          f"controllers {controllers}, documents {documents(log)}")
    check_answered_after(log, "after the hang")


def check_endless_reload(log):
    precondition([line.get("fails_in") for line in log if line.get("call") == "WebView.Reload"] == ["never"],
                 "the reload after the renderer's exit never completed")
    environments = calls(log, "CreateWebViewEnvironmentWithOptionsInternal")
    check(len(environments) == 2 and sorted(documents(log)) == [1, 2],
          "a reload that never completes is bounded: the web view is made again from a fresh environment",
          f"environments {environments}, documents {documents(log)}")
    check_answered_after(log, "after the reload that never completed")


def check_exit_during_remake(log):
    controllers = calls(log, "Environment.CreateCoreWebView2Controller")
    exited = next(index for index, line in enumerate(log) if line.get("page") == "failure_noticed"
                  and line["kind"] == "browser_exited")
    late = [index for index, line in enumerate(log) if line.get("completed") == "CreateCoreWebView2Controller"
            and line.get("result", 0) != 0]
    precondition(len(controllers) >= 2 and controllers[1] < exited and late and late[0] > exited,
                 "the browser exited while the web view made again for the hang was still on its way",
                 f"controllers {controllers}, exit noticed at {exited}, failed completions {late}")
    environments = calls(log, "CreateWebViewEnvironmentWithOptionsInternal")
    check(len(environments) == 2 and exited < environments[1] < late[0],
          "the old web view's report of the exit brings a fresh environment, before the new web view is refused",
          f"environments {environments}, exit noticed at {exited}, refused at {late}")
    check(sorted(documents(log)) == [1, 2], "the page loads in the web view of the fresh environment",
          str(documents(log)))
    check_answered_after(log, "after the browser's exit")


def hang_with_probe(outcome, what):
    return (f"a hang whose script in the page {what}", {"execute_script": outcome},
            [{"do": "mark", "name": "loaded"}, {"do": "hang", "ms": 9000},
             message({"id": 2, "cmd": "app_running", "args": {}}), wait_answer(2, 25000),
             message({"id": 9, "window": "main", "operation": "close", "args": {}})],
            check_hang_without_probe)


# The page waited for, or brought back, while the setup goes on: (what, the double's environment line, the
# steps, checks of the log). Each run ends with the page closing the window.
COMEBACKS = [
    hang_with_probe("never", "never completes"),
    hang_with_probe("fails", "fails"),
    ("a hang that ends in the renderer's exit, then the browser's exit", {},
     [{"do": "mark", "name": "loaded"}, {"do": "hang", "ms": 9000, "ends_in": "render_exited"},
      {"do": "wait", "document": 2, "timeout_ms": 30000}, {"do": "process_failed", "kind": "browser_exited"},
      {"do": "wait", "document": 3, "timeout_ms": 60000}, message({"id": 2, "cmd": "app_running", "args": {}}),
      wait_answer(2), message({"id": 9, "window": "main", "operation": "close", "args": {}})],
     check_hang_ending_in_exit),
    ("a hang of 20 s during an install", {},
     hang_during_install(20000, [wait_answer(1, 30000)]), check_short_hang),
    ("a hang past the limit during an install", {},
     hang_during_install(40000, [{"do": "wait", "document": 2, "timeout_ms": 30000},
                                 message({"id": 2, "cmd": "app_running", "args": {}}), wait_answer(2)]),
     check_long_hang),
    ("a hang of 50 s during an install, reported every 15 s", {"unresponsive_report_ms": 15000},
     hang_during_install(50000, [{"do": "wait", "document": 2, "timeout_ms": 30000},
                                 message({"id": 2, "cmd": "app_running", "args": {}}), wait_answer(2)]),
     check_hang_reported_slowly),
    ("a reload that never completes after a renderer's exit", {"navigation_fails": {"in": "never", "after": 1}},
     [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 1000}, {"do": "process_failed", "kind": "render_exited"},
      {"do": "wait", "document": 2, "timeout_ms": 40000}, message({"id": 2, "cmd": "app_running", "args": {}}),
      wait_answer(2), message({"id": 9, "window": "main", "operation": "close", "args": {}})],
     check_endless_reload),
    # The hang's first report comes 4 s in, the web view is asked for again 30 s later, and that one comes 5 s
    # later still: the browser exits at 36 s, between the two. The page waits until the late one has come.
    ("the browser exits while the web view is made again for a hang",
     {"controller_stalls": {"times": 1, "after": 1, "answer_after_ms": 5000}},
     [{"do": "mark", "name": "loaded"}, {"do": "hang", "ms": 36000},
      {"do": "process_failed", "kind": "browser_exited"}, {"do": "wait", "document": 2, "timeout_ms": 60000},
      {"do": "sleep", "ms": 6000}, message({"id": 2, "cmd": "app_running", "args": {}}), wait_answer(2),
      message({"id": 9, "window": "main", "operation": "close", "args": {}})],
     check_exit_during_remake),
    ("a reload that fails after a renderer's exit",
     {"navigation_fails": {"in": "completion", "status": "connection_aborted", "after": 1}},
     [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 1000}, {"do": "process_failed", "kind": "render_exited"},
      {"do": "wait", "document": 2, "timeout_ms": 30000}, message({"id": 2, "cmd": "app_running", "args": {}}),
      wait_answer(2), message({"id": 9, "window": "main", "operation": "close", "args": {}})],
     check_failed_reload),
]


def check_comebacks(env, folder):
    for what, environment, steps, check_log in COMEBACKS:
        check_log(play_until_closed(env, folder, what, environment, steps,
                                    env_extra={"QUILLMARK_TEST_INSTALLER_DELAY_MS": "3000"}))
        wait_for(lambda: not installer_processes(), 90, "the inner installer did not end")
        remove_staging_leftovers()


def check_navigation_holds_events(env, folder):
    """The page navigates to itself while an install starts: events wait for the new document; then its
    renderer exits and the window is closed from outside while the page reloads."""
    print("== events while the page navigates; a renderer exit; close while the page reloads", flush=True)
    clean_machine(env)
    steps = [
        {"do": "mark", "name": "loaded"},
        {"do": "navigate", "uri": PAGE},
        *install_steps(1),
        {"do": "wait", "document": 2, "timeout_ms": 60000},
        {"do": "wait", "for": {"event": "setup-stage", "payload": "permission"}, "timeout_ms": 60000},
        {"do": "wait", "for": {"event": "setup-stage", "payload": "installing"}, "timeout_ms": 60000},
        message({"id": 2, "cmd": "app_running", "args": {}}),
        wait_answer(2, 60000),
        {"do": "sleep", "ms": 3000},
        {"do": "process_failed", "kind": "render_exited"},
        {"do": "mark", "name": "renderer gone"},
        {"do": "sleep", "ms": 120000},
    ]
    run = SetupRun(env, folder, steps, environment={"environment": "posted", "navigation_ms": 5000})
    try:
        run.wait_for_mark("renderer gone", 120)
        gone = failures(run.log())[-1][1]
        reload = wait_for(lambda: next((line for line in run.log()[gone:] if line.get("page") == "navigation"
                                        and not line["user_initiated"] and not line["cancelled"]), None), 30,
                          "the page was not loaded again after its renderer exited")
        run.close_from_outside(env, "WM_CLOSE while the page reloads ends the process with status 0")
    finally:
        run.end()
    log = run.log()
    check_waits(log, "during the navigation", steps)
    check([item.get("payload") for item in posted(log, 2) if item.get("event")] == ["permission", "installing"],
          "the stage events sent while the page navigated reach the new document, in order",
          str(posted(log, 2)))
    check(answers_to(log, 1) == [], "the answer to the document that navigated away is not given to the new one",
          str(answers_to(log, 1)))
    check(reload["uri"] == PAGE and 3 not in documents(log),
          "after its renderer exited the page is loaded again, and the window closes while it loads",
          f"{reload}, documents {documents(log)}")
    wait_for(lambda: not installer_processes(), 90, "the inner installer did not end")
    remove_staging_leftovers()


def check_close_while_recovering(env, folder):
    """WM_CLOSE from outside after the browser's exit, while the new web view is still being made."""
    print("== WM_CLOSE while the web view is made again after the browser's exit", flush=True)
    release = folder.parent / "release-the-first-web-view"
    release.touch()
    run = SetupRun(env, folder, [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 3000},
                                 {"do": "process_failed", "kind": "browser_exited"}, {"do": "sleep", "ms": 120000}],
                   environment={"environment": "posted", "controller_held_until": windows_path(release)})
    try:
        run.wait_for_mark("loaded")
        release.unlink()
        run.wait_for_line(lambda line: line.get("page") == "process_failed", 30, "the browser did not exit")
        wait_for(lambda: len([line for line in run.log()
                              if line.get("call") == "Environment.CreateCoreWebView2Controller"]) == 2,
                 30, "the shell did not ask for a new web view")
        window = probe(env, "inspect")
        check(window["visible"] and not any(child["visible"] for child in window["children"]),
              "while the new web view is made, the window stays with no web view showing", str(window["children"]))
        check_background(window, "while the new web view is made")
        run.close_from_outside(env, "WM_CLOSE then ends the process with status 0")
    finally:
        run.end()


def check_install_shown_after_failures(env, folder):
    """The renderer exits, or the browser, while an install waits at its first stage: the page that loads next
    asks the shell for the running install, gets its stage, and gets its outcome when it ends."""
    for kind in ("render_exited", "browser_exited"):
        print(f"== {kind} during an install: the page brought back learns of the install", flush=True)
        clean_machine(env)
        steps = [
            {"do": "mark", "name": "loaded"},
            *install_steps(1),
            {"do": "process_failed", "kind": kind,
             "after_post": {"event": "setup-stage", "payload": "permission"}, "timeout_ms": 60000},
            {"do": "wait", "document": 2, "timeout_ms": 60000},
            message({"id": 1, "shell": "running_install"}),
            wait_answer(1, 60000),
            message({"id": 2, "shell": "install_outcome"}),
            wait_answer(2, 90000),
            {"do": "mark", "name": "outcome"},
            {"do": "sleep", "ms": 120000},
        ]
        run = SetupRun(env, folder / kind, steps, env_extra={"QUILLMARK_TEST_INSTALLER_DELAY_MS": "8000"})
        try:
            run.wait_for_mark("outcome", 150)
            check(run.exit_status(0) is None, f"after the {kind.replace('_', ' ')}: the page brought back leaves "
                  "the setup running while the install runs")
            run.close_from_outside(env, "WM_CLOSE then ends the process with status 0")
        finally:
            run.end()
        log = run.log()
        check_waits(log, f"after the {kind.replace('_', ' ')}", steps)
        answers = [item for item in posted(log, 2) if "id" in item]
        state = answers[0] if answers else None
        check(state in ({"id": 1, "ok": {"stage": "permission", "ended": False}},
                        {"id": 1, "ok": {"stage": "installing", "ended": False}}),
              "the new page is told of the install under way and its stage", str(answers))
        check(answers[1:] == [{"id": 2, "ok": None}], "the new page gets the install's outcome when it ends",
              str(answers))
        stages = [item["payload"] for item in posted(log) if item.get("event") == "setup-stage"]
        check(stages[-1:] == ["installing"] and answers_to(log, 1) == [state],
              "the install's stages still reach the new page, and the old page's install answer is not given to it",
              f"stages {stages}, answers to 1: {answers_to(log, 1)}")
        wait_for(lambda: not installer_processes(), 90, "the inner installer did not end")
        remove_staging_leftovers()


RUNS = {"page": check_page_run, "dpi": check_high_dpi, "install": check_close_during_install,
        "unrecoverable": check_unrecoverable, "late": check_late_callbacks,
        "failures": check_browser_and_renderer_failures, "comebacks": check_comebacks,
        "navigation": check_navigation_holds_events,
        "recovering": check_close_while_recovering, "resumed": check_install_shown_after_failures}
USAGE = "window_checks.py BIN_DIR WINE_TESTS_DIR [RUN ...]"


def main():
    (bin_dir, test_bin), chosen = script_arguments(USAGE, 2, RUNS)
    BUILD.use(bin_dir, test_bin)
    with on_the_double(test_bin) as (env, scratch):
        for name in chosen:
            part(f"the {name} run", RUNS[name], env, scratch / name)


if __name__ == "__main__":
    sys.exit(run_checks("window checks", main))
