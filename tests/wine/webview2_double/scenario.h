// The scenario the double plays, read from the file named by QUILLMARK_WEBVIEW2_DOUBLE_SCRIPT: one JSON
// object per line (blank lines and lines starting with '#' are skipped).
//
//   {"environment": "posted", "controller_held_until": F, "answer_after_ms": A,
//    "fails": {"hresult": H, "times": N, "in": "call" | "handler", "after": K},
//    "controller_fails": {"hresult": HC, "times": NC, "after": KC},
//    "navigation_fails": {"in": "call" | "completion" | "never", "hresult": HN, "status": S, "times": NN,
//                         "after": KN},
//    "navigation_ms": M, "background_delay_ms": B, "script_added_after_ms": S, "execute_script": X,
//    "environment_stalls": {"times": NE, "after": KE, "answer_after_ms": LE},
//    "controller_stalls": {"times": NS, "after": KS, "answer_after_ms": LS},
//    "browser_exit_ms": E, "browser_exit_event": V, "shared_renderer": R, "error_page": P,
//    "unresponsive_report_ms": U}
//                                                 how the environment is handed over: "posted" (from the
//                                                 message loop after the host's call, the default) or
//                                                 "synchronous" (inside it); a posted answer comes A ms
//                                                 later (0 if not given); controllers are handed over
//                                                 only once the file F exists, if F is given (so the host's
//                                                 window can be looked at before it has a web view); the
//                                                 N requests after the first K of the process (0 if not
//                                                 given; every one when N is -1) fail with the HRESULT H,
//                                                 returned from the call or handed
//                                                 to the completion handler (the default) with no
//                                                 environment; after the first KC (0 if not given)
//                                                 controller requests of the process, the next NC (every one
//                                                 when NC is -1) complete with the HRESULT HC and no
//                                                 controller; after the first KN (0 if not given) of the
//                                                 host's navigations (Navigate and Reload) in the process,
//                                                 the next NN (1 if not given, every one when -1) fail: the
//                                                 call returns HN, or the navigation starts and completes
//                                                 with IsSuccess false and the WebErrorStatus S (one of the
//                                                 names in web_error_statuses, as COREWEBVIEW2_WEB_ERROR_
//                                                 STATUS_ names them, in lower case) on an error page that
//                                                 takes no messages, or (with "never") the navigation
//                                                 is taken and never starts or completes; a navigation
//                                                 takes M ms from
//                                                 NavigationStarting until its document replaces the old one
//                                                 (0 if not given), and messages the host posts meanwhile
//                                                 are lost with the old document; the default background
//                                                 colour the host sets is painted B ms after it is set
//                                                 (white until then); the completion of
//                                                 AddScriptToExecuteOnDocumentCreated comes S ms after the
//                                                 call (0 if not given), failing with ERROR_INVALID_STATE if
//                                                 the web view has lost its browser by then; the
//                                                 completion of ExecuteScript comes once a document is there
//                                                 and its renderer answers, with X "completes" (the default),
//                                                 fails then with E_FAIL with X "fails", and never comes with
//                                                 X "never"; after the first KE environment requests of
//                                                 the library and the first KS controller requests of the
//                                                 process, the next NE and NS (1 if not given, every one
//                                                 when -1) never complete, or complete only LE and LS ms
//                                                 later when those are given (a late web view as the
//                                                 browser then is: none if it has gone); once the browser
//                                                 process has
//                                                 exited, or has shut down because its last controller was
//                                                 closed, its processes take E ms to end (300 if not
//                                                 given), and then every handler of BrowserProcessExited
//                                                 hears of it (FAILED after an exit, NORMAL after a shut
//                                                 down), unless V is false: the environment is then one of
//                                                 a runtime older than that event (no
//                                                 ICoreWebView2Environment5); an environment whose browser
//                                                 failed makes no more
//                                                 controllers, one whose browser is shutting down fails
//                                                 its requests with ERROR_INVALID_STATE until the exit,
//                                                 after which a request starts a new browser; an
//                                                 environment is refused (ERROR_INVALID_STATE in its handler)
//                                                 while the browser of another copy of the library (another
//                                                 runtime version) runs on the same user data folder, until
//                                                 that browser's processes have ended; with R true
//                                                 a web view made while another of its environment hangs
//                                                 shares that one's renderer, and hangs with it until the
//                                                 hang ends (closing the other web view does not end it),
//                                                 and each report of the hang goes to both, as the
//                                                 runtime's duplicates do; the reports come every U ms
//                                                 (4000 if not given, at least 1);
//                                                 after a renderer's exit the runtime's error page comes
//                                                 with P "completes" (the default) as ContentLoading and a
//                                                 NavigationCompleted that fails, with P "starts" as a
//                                                 navigation of the page's address that starts before the
//                                                 host hears of the exit (NavigationStarting; if the host
//                                                 lets it go ahead, ContentLoading and a failed
//                                                 NavigationCompleted follow), and with P "silent" as
//                                                 nothing at all. A navigation that the host cancels, or
//                                                 that a later one replaces before it has committed,
//                                                 completes with IsSuccess false and the status
//                                                 OPERATION_CANCELED, as the runtime's do. At most one
//                                                 such line; each H, HC and HN is a failing HRESULT (below
//                                                 0) and each N, NC and NN is -1 or at least 1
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
//                                                 RENDER_PROCESS_UNRESPONSIVE every U ms (above)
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
// not play answers E_NOTIMPL and is recorded with "unsupported", as a runtime without it would. A file with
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

// Environment requests that fail: `times` of them (all when negative) after the first `after`.
struct EnvironmentFault {
    long hresult = 0;
    int times = 0;
    bool in_call = false;
    int after = 0;
};

// Controller requests that fail: `times` of them (all when negative) after the first `after` of the process.
struct ControllerFault {
    long hresult = 0;
    int times = 0;
    int after = 0;
};

// The host's navigations that fail: `times` of them (all when negative) after the first `after` of the
// process, in the call (returning `hresult`) or in their completion (with `status`), or that are taken and
// never start or complete.
struct NavigationFault {
    long hresult = 0;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int times = 0;
    int after = 0;
    bool in_call = false;
    bool never = false;
};

// Requests that never complete, or complete only `answer_after_ms` later (when not 0): `times` of them (all
// when negative) after the first `after`.
struct Stall {
    int times = 0;
    int after = 0;
    unsigned answer_after_ms = 0;

    // Whether the `request`-th request (counted from 1) is one of them.
    bool stalls(int request) const {
        return times != 0 && request > after && (times < 0 || request <= after + times);
    }
};

// How the runtime's error page after a renderer's exit is announced to the host.
enum class ErrorPage { completes, starts, silent };

// What becomes of the scripts the host runs in the page (ExecuteScript).
enum class ScriptOutcome { completes, fails, never };

struct Scenario {
    bool synchronous_environment = false;
    unsigned environment_answer_after_ms = 0;
    EnvironmentFault environment_fault;
    ControllerFault controller_fault;
    NavigationFault navigation_fault;
    unsigned navigation_ms = 0;
    unsigned background_delay_ms = 0;
    unsigned script_added_after_ms = 0;
    ScriptOutcome script_outcome = ScriptOutcome::completes;
    Stall environment_stall;
    Stall controller_stall;
    unsigned browser_exit_ms = 300;
    bool browser_exit_event = true;
    bool shared_renderer = false;
    ErrorPage error_page = ErrorPage::completes;
    // The runtime reports an unresponsive renderer "every few seconds" until it answers again; it names no
    // period.
    unsigned unresponsive_report_ms = 4000;
    // The file whose existence releases the controllers; empty for none.
    std::wstring controller_held_until;
    std::vector<nlohmann::json> steps;
};

// The scenario named by the environment (an empty one when none is named). A file that cannot be read, or
// holds any mistake, ends the process as described above.
Scenario load_scenario();

} // namespace webview2_double
