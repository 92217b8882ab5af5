// The scenario the double plays, read from the file named by QUILLMARK_WEBVIEW2_DOUBLE_SCRIPT: one JSON
// object per line (blank lines and lines starting with '#' are skipped). At most one line describes the
// runtime, {"environment": "posted" | "synchronous", ...}: its members are the fields of Scenario below, each
// documented where it is declared, with the member's name. Every other line is a step of the page:
//
//   {"do": "request", "uri": U, "context": C}     the page fetches U (C: document, stylesheet, image, script
//                                                 or fetch, the default)
//   {"do": "message", "source": S, "json": J}     the page at S posts the message J (a JSON string stands for
//                                                 the message's text as it is, so key order is kept, and must
//                                                 be JSON); an object's members are those of the page's
//                                                 messages: id, cmd, args, bytes, window, operation, shell
//   {"do": "navigate", "uri": U}                  the page tries to go to U
//   {"do": "new_window", "uri": U}                the page asks for a new window on U
//   {"do": "wait", "for": O, "timeout_ms": T}     until the document loaded now has received a message
//                                                 holding every member of O, which names at least one of
//                                                 the members the host posts: id, ok, err, event, payload
//                                                 (as does "after_post" below)
//   {"do": "wait", "document": N, "timeout_ms": T}
//                                                 until the N-th document of the run (counted from 1, over
//                                                 every web view) has loaded: the first has loaded before
//                                                 the steps start, so N is above 1 and above every
//                                                 document waited for before
//   {"do": "process_failed", "kind": K, "after_post": O, "notice_after_ms": D}
//                                                 a process of the runtime exits, K being "browser_exited"
//                                                 or "render_exited" (as COREWEBVIEW2_PROCESS_FAILED_KIND
//                                                 names them): at once, or with "after_post" the moment the
//                                                 host has posted a message holding every member of O (also
//                                                 one posted before). The document is gone from that moment,
//                                                 so later messages are lost; ProcessFailed reaches the host
//                                                 from its message loop, D ms later (0 if not given);
//                                                 "timeout_ms" bounds only a wait for "after_post".
//                                                 A browser exit closes the controller and its web view
//                                                 (their calls fail with ERROR_INVALID_STATE) and the
//                                                 environment (new controllers fail the same way). After a
//                                                 renderer exit the runtime puts up its error page at once,
//                                                 before the host can reload: ContentLoading (an error page)
//                                                 and NavigationCompleted with IsSuccess false
//   {"do": "hang", "ms": T, "ends_in": E}         the page's renderer stops answering for T ms, the next
//                                                 steps waiting with it: the runtime reports
//                                                 RENDER_PROCESS_UNRESPONSIVE every
//                                                 "unresponsive_report_ms" (below)
//                                                 for as long as it lasts; messages the host posts meanwhile,
//                                                 its scripts and the commit of a navigation wait for the
//                                                 renderer, and reach the page when the hang ends; with E
//                                                 "render_exited" the hang ends in the renderer's exit, as
//                                                 when the user ends the frozen process (then as a
//                                                 process_failed step of that kind)
//   {"do": "sleep", "ms": T}
//   {"do": "mark", "name": N}                     a line in the log for whoever watches it
//
// The steps start once the host's first navigation has loaded, and run one after the other on the UI thread,
// once per copy of the library: after the host has made a new web view they go on against it, and a copy
// loaded from another folder (a runtime updated meanwhile) keeps its own count of requests and plays the
// steps afresh from its first loaded page.
//
// The keyboard focus: MoveFocus gives it to the web view only while it is shown (a hidden web view is not
// rendered and takes no input); hiding it hands the focus back to the host's window. A method the double does
// not play answers E_NOTIMPL and is recorded with "unsupported", as a runtime without it would. A navigation
// that the host cancels, or that a later one replaces before it has committed, completes with IsSuccess false
// and the status OPERATION_CANCELED, as the runtime's do. A file with
// any mistake (a line that is not a JSON object, an unknown step, member or name, a value of the wrong type,
// a missing member) is refused: the double records why, says so on the standard error stream and ends the
// host's process with scenario_mistake_status, so no check can pass on a scenario that was not played.
#pragma once

#include <nlohmann/json.hpp>

#include "WebView2.h"

#include <map>
#include <string>
#include <vector>

namespace webview2_double {

// The exit status of a host whose scenario the double refused.
constexpr unsigned scenario_mistake_status = 99;
// The WebErrorStatus values a scenario names, by their names in lower case without the prefix.
const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS>& web_error_statuses();

// Environment requests of the process that fail ("fails"): `times` of them (1 if not given, every one when
// -1) after the first `after` (0 if not given), with the failing HRESULT `hresult` (below 0).
struct EnvironmentFault {
    long hresult = 0;
    int times = 0;
    // "in": "call" returns the HRESULT from the host's call; "handler" (the default) hands it to the
    // completion handler, with no environment.
    bool in_call = false;
    int after = 0;
};

// Controller requests of the process that fail ("controller_fails"), completing with `hresult` and no
// controller: `times` of them (1 if not given, every one when -1) after the first `after`.
struct ControllerFault {
    long hresult = 0;
    int times = 0;
    int after = 0;
};

// The host's navigations (Navigate and Reload) of the process that fail ("navigation_fails"): `times` of them
// (1 if not given, every one when -1) after the first `after`.
struct NavigationFault {
    // "in": "call": the call returns this failing HRESULT.
    long hresult = 0;
    // "in": "completion": the navigation starts and completes with IsSuccess false and this status (named as
    // in web_error_statuses) on an error page that takes no messages.
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int times = 0;
    int after = 0;
    bool in_call = false;
    // "in": "never": the navigation is taken, and never starts or completes.
    bool never = false;
};

// Requests that never complete: `times` of them (1 if not given, every one when -1) after the first `after`
// (0 if not given).
struct Stall {
    int times = 0;
    int after = 0;
    // "answer_after_ms": the request completes this many ms late instead (0: never), as the runtime then is:
    // a web view handed over late is none if its browser has gone.
    unsigned answer_after_ms = 0;

    // Whether the `request`-th request (counted from 1) is one of them.
    bool stalls(int request) const {
        return times != 0 && request > after && (times < 0 || request <= after + times);
    }
};

// How the runtime's error page after a renderer's exit is announced to the host ("error_page"): "completes"
// (the default) as ContentLoading and a NavigationCompleted that fails; "starts" as a navigation of the
// page's address that starts before the host hears of the exit (NavigationStarting; if the host lets it go
// ahead, ContentLoading and a failed NavigationCompleted follow); "silent" as nothing at all.
enum class ErrorPage { completes, starts, silent };

// What becomes of the scripts the host runs in the page with ExecuteScript ("execute_script"): the completion
// comes once a document is there and its renderer answers ("completes", the default), fails then with
// E_FAIL ("fails"), or never comes ("never").
enum class ScriptOutcome { completes, fails, never };

// The runtime as the environment line describes it; every member has the default that line leaves it.
struct Scenario {
    // "environment": "synchronous" hands the environment over inside the host's call; "posted" from the
    // message loop after it.
    bool synchronous_environment = false;
    // "answer_after_ms": a posted environment comes this many ms after the call.
    unsigned environment_answer_after_ms = 0;
    // "fails": environment requests of the library that fail.
    EnvironmentFault environment_fault;
    // "controller_fails": controller requests that fail.
    ControllerFault controller_fault;
    // "navigation_fails": the host's navigations that fail.
    NavigationFault navigation_fault;
    // "navigation_ms": how long a navigation takes from NavigationStarting until its document replaces the
    // old one; messages the host posts meanwhile are lost with the old document.
    unsigned navigation_ms = 0;
    // "background_delay_ms": the default background colour the host sets is painted this late (white until
    // then).
    unsigned background_delay_ms = 0;
    // "script_added_after_ms": the completion of AddScriptToExecuteOnDocumentCreated comes this late, failing
    // with ERROR_INVALID_STATE if the web view has lost its browser by then.
    unsigned script_added_after_ms = 0;
    // "execute_script": what becomes of the host's ExecuteScript calls.
    ScriptOutcome script_outcome = ScriptOutcome::completes;
    // "environment_stalls": environment requests of the library that never complete.
    Stall environment_stall;
    // "controller_stalls": controller requests of the process that never complete.
    Stall controller_stall;
    // "browser_exit_ms": once the browser process has exited, or has shut down because the last controller of
    // every environment on it was closed, its processes take this long to end; then every
    // BrowserProcessExited handler of every environment on it hears of it (FAILED after an exit, NORMAL after
    // a shut down). An environment made on a user data folder where a browser of the same copy of the library
    // runs, shutting down or not, shares that browser (browser.h); a failed one is not shared. An environment
    // whose browser failed makes no more controllers; one whose browser is shutting down fails its requests
    // with ERROR_INVALID_STATE until the exit, after which a request joins or starts a browser. An
    // environment is refused (ERROR_INVALID_STATE in its handler) while the browser of another copy of the
    // library (another runtime version) runs on the same user data folder, until that browser's processes
    // have ended.
    unsigned browser_exit_ms = 300;
    // "browser_exit_event": false makes the environment one of a runtime older than BrowserProcessExited (no
    // ICoreWebView2Environment5).
    bool browser_exit_event = true;
    // "shared_renderer": a web view made while another of its environment hangs shares that one's renderer,
    // and hangs with it until the hang ends (closing the other web view does not end it); the hang's reports
    // go to both, as the runtime's duplicates do.
    bool shared_renderer = false;
    // "error_page": how the runtime's error page after a renderer's exit is announced.
    ErrorPage error_page = ErrorPage::completes;
    // "unresponsive_report_ms": while the page's renderer hangs, the runtime reports it "every few seconds"
    // (this many ms, at least 1) to every web view the renderer serves; it names no period.
    unsigned unresponsive_report_ms = 4000;
    // "controller_held_until": controllers are handed over only once this file exists, so that the host's
    // window can be looked at before it has a web view; empty for none.
    std::wstring controller_held_until;
    // The step lines, in order.
    std::vector<nlohmann::json> steps;
};

// The scenario named by the environment (an empty one when none is named). A file that cannot be read, or
// holds any mistake, ends the process as described above.
Scenario load_scenario();

} // namespace webview2_double
