#!/usr/bin/env python3
"""Checks of how Quillmark Setup.exe makes its web view again under Wine, against the WebView2 double playing the
runtime as its documentation describes it; run by tests/wine/run.sh, with the double and the runner of the window
checks (setup_runner.py).

1. After the browser process exits, the fresh environment is asked for once the browser's processes have ended
   (BrowserProcessExited), whether the runtime says so before or after it reports the exit (ProcessFailed), and
   not later than a few seconds after the report when they take longer.
2. A web view made again while its renderer hangs, from the same environment, shares that renderer (one renderer
   may serve several web views): its page never loads, so the setup makes the web view again from a fresh
   environment, once the browser has shut down, and the page comes back.
3. A web view, or an environment, that is never handed over counts as a failure once it has taken 20 s: the
   setup asks again from a fresh environment, and the page loads.
4. The runtime's error page after a renderer's exit, announced as a navigation of its own, or not at all, and
   navigations that complete as cancelled (one the shell refused, one that a later one replaced), cost nothing
   from the budget: after two renderer exits the page is back and answers.
5. A browser whose processes end only once the fresh environment is in use: its news is not taken for the new
   browser's, whose own exit is waited for.
6. A web view, or an environment, handed over after its 20 s: it is dropped (a late web view closed at once), and
   the page loads once, in the web view made again.
7. A fresh environment asked for while the old browser still shuts down shares that browser, which makes no web
   view until its processes have ended: that costs nothing from the budget, and the page loads in a fresh
   environment once they have.

Usage: renewal_checks.py BIN_DIR WINE_TESTS_DIR [RUN ...]   (the runs named in RUNS below; all by default)
(WINEPREFIX, WINE64, WINESERVER and the other Wine variables come from the environment.)
"""

import sys

from check_harness import (BUILD, check, on_the_double, part, precondition, remove_staging_leftovers, run_checks,
                           script_arguments, wait_for)
from setup_runner import PAGE, documents, installer_processes, message, play_until_closed, posted, wait_answer

CLOSE = message({"id": 9, "window": "main", "operation": "close", "args": {}})


def answered_then_closed(request_id=2):
    return [message({"id": request_id, "cmd": "app_running", "args": {}}), wait_answer(request_id, 30000), CLOSE]


def lines(log, **wanted):
    return [(index, line) for index, line in enumerate(log)
            if all(line.get(key) == value for key, value in wanted.items())]


def environment_requests(log):
    return lines(log, call="CreateWebViewEnvironmentWithOptionsInternal")


def controller_requests(log):
    return lines(log, call="Environment.CreateCoreWebView2Controller")


def check_answered(log, document, what):
    check([item for item in posted(log, document) if item.get("id") == 2] == [{"id": 2, "ok": False}],
          f"{what}: the page that came back is answered", str(posted(log)))


def browser_exit_steps():
    return [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 500},
            {"do": "process_failed", "kind": "browser_exited", "notice_after_ms": NOTICE_MS},
            {"do": "wait", "document": 2, "timeout_ms": 60000}, *answered_then_closed()]


# The runtime reports the browser's exit this long after it.
NOTICE_MS = 3000
# The browser's exit: (what, the double's environment line, when the fresh environment is asked for, in ms after
# the runtime reports the exit: the least and the most, and whether after BrowserProcessExited).
BROWSER_EXITS = [
    ("the browser's processes end after it is reported", {"browser_exit_ms": 6000}, (2500, 4900), True),
    ("the browser's processes end before it is reported", {"browser_exit_ms": 200}, (0, 2000), True),
    ("the browser's processes take longer than the setup waits", {"browser_exit_ms": 60000}, (4500, 9000), False),
    ("a runtime that does not tell when the browser's processes end",
     {"browser_exit_ms": 6000, "browser_exit_event": False}, (0, 2000), False),
]


def check_browser_exits(env, folder):
    for what, environment, (least, most), after_exit in BROWSER_EXITS:
        log = play_until_closed(env, folder, what, environment, browser_exit_steps())
        noticed = lines(log, page="failure_noticed", kind="browser_exited")
        exited = lines(log, browser="exited", kind="failed")
        requests = environment_requests(log)
        precondition(len(noticed) == 1, f"{what}: the runtime reported the exit once", str(noticed))
        check(len(requests) == 2, f"{what}: one fresh environment", str(requests))
        check(bool(exited and exited[0][0] < requests[1][0]) == after_exit,
              f"{what}: the fresh environment is asked for " + ("once the browser's processes have ended"
                                                                  if after_exit else "before they have ended"),
              f"exited {exited}, request at {requests[1][0]}")
        waited = requests[1][1]["unix_ms"] - noticed[0][1]["unix_ms"]
        check(least <= waited <= most, f"{what}: it is asked for {least} to {most} ms after the exit is reported",
              f"{waited:.0f} ms")
        check(sorted(documents(log)) == [1, 2], f"{what}: the page loads afresh in the new web view",
              str(documents(log)))
        check_answered(log, 2, what)


def check_shared_renderer(env, folder):
    """A hang past the limit, whose renderer the new web view shares, then the page brought back."""
    what = "a hang past the limit whose renderer the new web view shares"
    log = play_until_closed(env, folder, what, {"shared_renderer": True},
                            [{"do": "mark", "name": "loaded"}, {"do": "hang", "ms": 75000},
                             {"do": "wait", "document": 2, "timeout_ms": 10000}, *answered_then_closed()], 180)
    controllers = controller_requests(log)
    requests = environment_requests(log)
    closes = lines(log, call="Controller.Close")
    check(len(controllers) == 3 and len(requests) == 2,
          "the web view is made again in the same environment, then from a fresh one",
          f"controllers {[index for index, _ in controllers]}, environments {[index for index, _ in requests]}")
    check(closes and controllers[1][0] < closes[0][0] and not any(line["browser_shutting_down"]
                                                                  for _, line in controllers),
          "the new web view is asked for before the old one is closed, so the browser goes on",
          f"controllers {controllers}, first close at {closes[0][0] if closes else None}")
    precondition(lines(log, page="process_failed", kind="render_unresponsive", duplicate=True),
                 "the hang was reported to the new web view too, as a duplicate")
    shared = lines(log, page="renderer_shared")
    shut_down = lines(log, browser="exited", kind="normal")
    check(len(shared) == 1 and shut_down and controllers[1][0] < shared[0][0] < shut_down[0][0] < requests[1][0],
          "the new web view shared the hung renderer; the setup closed both, and asked for a fresh environment "
          "once the browser had shut down", f"shared {shared}, shut down {shut_down}, requests {requests}")
    loaded = documents(log)
    check(sorted(loaded) == [1, 2] and loaded[2] > requests[1][0],
          "the page loads in the web view of the fresh environment", str(loaded))
    check_answered(log, 2, what)


# A web view, or an environment, that never comes: (what, the double's environment line, the steps, how many
# environments and web views are asked for, the documents loaded).
STALLS = [
    ("the environment is never handed over at start", {"environment_stalls": {"times": 1}}, answered_then_closed(),
     (2, 1), [1]),
    ("the first web view is never handed over", {"controller_stalls": {"times": 1}}, answered_then_closed(),
     (2, 2), [1]),
    ("the environment is never handed over after the browser's exit", {"environment_stalls": {"times": 1, "after": 1}},
     [{"do": "mark", "name": "loaded"}, {"do": "process_failed", "kind": "browser_exited"},
      {"do": "wait", "document": 2, "timeout_ms": 60000}, *answered_then_closed()],
     (3, 2), [1, 2]),
]


def check_stalls(env, folder):
    for what, environment, steps, (environments, controllers), loaded in STALLS:
        log = play_until_closed(env, folder, what, environment, steps, 120)
        requests = environment_requests(log)
        made = controller_requests(log)
        check(len(requests) == environments and len(made) == controllers
              and sum(line["stalls"] for _, line in requests + made) == 1,
              f"{what}: after 20 s it counts as a failure, and a fresh environment is asked for",
              f"environments {requests}, web views {made}")
        waited = requests[-1][1]["unix_ms"] - requests[-2][1]["unix_ms"]
        check(19500 <= waited <= 21500, f"{what}: the fresh environment is asked for 20 s after the stalled making "
              "began, with no wait for a browser that was not closed", f"{waited:.0f} ms")
        stalled = next(index for index, line in requests + made if line["stalls"])
        check(sorted(documents(log)) == loaded and documents(log)[loaded[-1]] > stalled,
              f"{what}: the page loads afterwards", str(documents(log)))
        check_answered(log, loaded[-1], what)


def check_error_page_started(log):
    started = [line for _, line in lines(log, page="navigation") if not line["user_initiated"]]
    precondition(len(lines(log, page="error_page")) == 2, "each renderer exit brought one error page", str(started))
    check(len(lines(log, call="WebView.Reload")) == 2, "each renderer exit brought one reload, nothing more",
          f"{len(lines(log, call='WebView.Reload'))} reloads, navigations {started}")


def check_error_page_silent(log):
    error_pages = lines(log, page="error_page")
    precondition(len(error_pages) == 2 and all(line.get("announced") is False for _, line in error_pages),
                 "both error pages came unannounced", str(error_pages))
    check(len(lines(log, call="WebView.Reload")) == 2, "the shell reloaded the page after each exit")


def check_cancelled(log):
    cancelled = [line for _, line in lines(log, page="navigation_cancelled")]
    precondition([line["replaced"] for line in cancelled].count(True) == 1,
                 "one navigation was replaced by a later one", str(cancelled))
    check([line["replaced"] for line in cancelled].count(False) == 1,
          "the navigation away from the page's origin completed as cancelled by the shell", str(cancelled))


# Navigations the budget must not pay for: (what, the double's environment line, steps before the two renderer
# exits, the documents the page loads in all, and a check of the log).
QUIET_NAVIGATIONS = [
    ("the error page starts a navigation before the exit is reported", {"error_page": "starts"}, [], [1, 2, 3],
     check_error_page_started),
    ("the error page is not announced", {"error_page": "silent"}, [], [1, 2, 3], check_error_page_silent),
    ("a cancelled navigation and a replaced one", {"navigation_ms": 2000},
     [{"do": "navigate", "uri": "https://elsewhere.invalid/"}, {"do": "navigate", "uri": PAGE},
      {"do": "navigate", "uri": PAGE}, {"do": "wait", "document": 2, "timeout_ms": 30000}], [1, 2, 3, 4],
     check_cancelled),
]


def check_quiet_navigations(env, folder):
    for what, environment, before, loaded, check_log in QUIET_NAVIGATIONS:
        exits = [step for document in loaded[-2:] for step in
                 ({"do": "process_failed", "kind": "render_exited"}, {"do": "wait", "document": document})]
        log = play_until_closed(env, folder, what, environment,
                   [{"do": "mark", "name": "loaded"}, *before, *exits, *answered_then_closed()])
        check(sorted(documents(log)) == loaded, f"{what}: the page came back after each renderer exit, within "
              "the budget", str(documents(log)))
        check_log(log)
        check_answered(log, loaded[-1], what)


def check_old_browser_exit(env, folder):
    """The first browser's processes end only once the fresh environment is in use; then that one's browser exits:
    its own processes are waited for, not taken as ended from the first one's news."""
    what = "the old browser's processes end after the fresh environment is in use"
    log = play_until_closed(env, folder, what, {"browser_exit_ms": 8000},
                            [{"do": "mark", "name": "loaded"}, {"do": "sleep", "ms": 500},
                             {"do": "process_failed", "kind": "browser_exited"},
                             {"do": "wait", "document": 2, "timeout_ms": 60000}, {"do": "sleep", "ms": 4000},
                             {"do": "process_failed", "kind": "browser_exited"},
                             {"do": "wait", "document": 3, "timeout_ms": 60000}, *answered_then_closed()])
    noticed = lines(log, page="failure_noticed", kind="browser_exited")
    exited = lines(log, browser="exited", kind="failed")
    requests = environment_requests(log)
    precondition(len(noticed) == 2 and exited and requests[1][0] < exited[0][0] < noticed[1][0],
                 "the first browser's processes ended after the fresh environment was asked for, before the second "
                 "exit", f"noticed {noticed}, exited {exited}, requests {requests}")
    check(len(requests) == 3, f"{what}: one fresh environment after each exit", str(requests))
    waited = requests[2][1]["unix_ms"] - noticed[1][1]["unix_ms"]
    check(4500 <= waited <= 9000, f"{what}: after the second exit the setup waits for its own browser's processes",
          f"{waited:.0f} ms")
    check(sorted(documents(log)) == [1, 2, 3], f"{what}: the page loads after each exit", str(documents(log)))
    check_answered(log, 3, what)


# The first page never loads, so after 20 s the setup closes the web view and asks for a fresh environment while
# the browser still shuts down: 5 s later when its processes take 8 s to end, at once when the runtime does not
# tell when they end. The fresh environment shares that browser. One more failure after the page has loaded would
# be the third within the minute, had a refusal of that browser counted as one. (what, the double's environment
# line)
SHARED_SHUTDOWNS = [
    ("a fresh environment that shares the old browser while it shuts down", {"browser_exit_ms": 8000}),
    ("a fresh environment that shares the old browser while it shuts down, on a runtime that does not tell when its "
     "processes end", {"browser_exit_ms": 3000, "browser_exit_event": False}),
]


def check_shared_shutdowns(env, folder):
    for what, environment in SHARED_SHUTDOWNS:
        log = play_until_closed(env, folder, what, {**environment, "navigation_fails": {"in": "never", "times": 1}},
                                [{"do": "mark", "name": "loaded"}, {"do": "process_failed", "kind": "render_exited"},
                                 {"do": "wait", "document": 2, "timeout_ms": 30000}, *answered_then_closed()], 120)
        requests = environment_requests(log)
        shut_down = lines(log, browser="exited", kind="normal")
        sharing = [index for index, line in requests if line.get("shares_browser") is not None and
                   line.get("browser_shutting_down")]
        precondition(shut_down and sharing and sharing[0] < shut_down[0][0],
                     f"{what}: a fresh environment was asked for while the old browser shut down, and shared it",
                     f"requests {requests}, shut down {shut_down}")
        after_exit = [index for index, _ in requests if index > shut_down[0][0]]
        loaded = documents(log)
        check(after_exit and sorted(loaded) == [1, 2] and after_exit[0] < loaded[1],
              f"{what}: once its processes have ended, a fresh environment is asked for and the page loads in it",
              f"requests {[index for index, _ in requests]}, shut down at {shut_down[0][0]}, documents {loaded}")
        check(not lines(log, page="failure_noticed", kind="browser_exited") and
              not any(line.get("kind") == "failed" for _, line in lines(log, browser="exited")),
              f"{what}: nothing but the shut down ended the browser", str(lines(log, browser="exited")))
        check_answered(log, 2, what)


# Answers that come after their 20 s: (what, the double's environment line, the log line of an answer, how many
# web views are asked for). The late one is dropped.
LATE_ANSWERS = [
    ("the first web view is handed over late", {"controller_stalls": {"times": 1, "answer_after_ms": 25000}},
     {"completed": "CreateCoreWebView2Controller"}, 2),
    ("the first environment is handed over late", {"environment_stalls": {"times": 1, "answer_after_ms": 25000}},
     {"answer": "CreateWebViewEnvironmentWithOptionsInternal"}, 1),
]


def check_late_answers(env, folder):
    for what, environment, answer, web_views in LATE_ANSWERS:
        log = play_until_closed(env, folder, what, environment,
                                [{"do": "sleep", "ms": 8000}, *answered_then_closed()], 120)
        closing = lines(log, page="message")[-1][0]
        late = [index for index, _ in lines(log, **answer, request=1)]
        precondition(len(lines(log, **answer)) == 2 and late and late[0] < closing,
                     f"{what}: the stalled request was answered, late, while the page was still there",
                     f"{lines(log, **answer)}, the page closed at {closing}")
        made = controller_requests(log)
        navigations = lines(log, call="WebView.Navigate")
        check(len(made) == web_views and len(navigations) == 1,
              f"{what}: the late answer makes no web view of its own and opens no page",
              f"web views {made}, navigations {navigations}")
        if web_views == 2:
            check(any(late[0] < index < closing for index, _ in lines(log, call="Controller.Close")),
                  f"{what}: the late web view is closed at once", str(lines(log, call="Controller.Close")))
        check(sorted(documents(log)) == [1], f"{what}: the page loads once", str(documents(log)))
        check_answered(log, 1, what)


RUNS = {"exits": check_browser_exits, "old_exit": check_old_browser_exit, "shared": check_shared_renderer,
        "stalls": check_stalls, "late": check_late_answers, "navigations": check_quiet_navigations,
        "shutdown": check_shared_shutdowns}


def main():
    (bin_dir, test_bin), chosen = script_arguments("renewal_checks.py BIN_DIR WINE_TESTS_DIR [RUN ...]", 2, RUNS)
    BUILD.use(bin_dir, test_bin)
    with on_the_double(test_bin) as (env, scratch):
        for name in chosen:
            part(f"the {name} run", RUNS[name], env, scratch / name)
    wait_for(lambda: not installer_processes(), 90, "an inner installer did not end")
    remove_staging_leftovers()


if __name__ == "__main__":
    sys.exit(run_checks("renewal checks", main))
