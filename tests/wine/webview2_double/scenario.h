// The scenario the double plays, read from the file named by QUILLMARK_WEBVIEW2_DOUBLE_SCRIPT: one JSON
// object per line (blank lines and lines starting with '#' are skipped).
//
//   {"environment": "posted", "controller_held_until": F, "answer_after_ms": A,
//    "fails": {"hresult": H, "times": N, "in": "call" | "handler"}}
//                                                 how the environment is handed over: "posted" (from the
//                                                 message loop after the host's call, the default) or
//                                                 "synchronous" (inside it); a posted answer comes A ms
//                                                 later (0 if not given); controllers are handed over
//                                                 only once the file F exists, if F is given (so the host's
//                                                 window can be looked at before it has a web view); the
//                                                 first N requests in the process (every one when N is -1)
//                                                 fail with the HRESULT H, returned from the call or handed
//                                                 to the completion handler (the default) with no
//                                                 environment
//   {"do": "request", "uri": U, "context": C}     the page fetches U (C: document, stylesheet, image, script
//                                                 or fetch, the default)
//   {"do": "message", "source": S, "json": J}     the page at S posts the message J (a JSON string stands for
//                                                 the message's text as it is, so key order is kept)
//   {"do": "navigate", "uri": U}                  the page tries to go to U
//   {"do": "new_window", "uri": U}                the page asks for a new window on U
//   {"do": "wait", "for": O, "timeout_ms": T}     until the host posts a message holding every member of O
//   {"do": "sleep", "ms": T}
//   {"do": "mark", "name": N}                     a line in the log for whoever watches it
//
// The steps start once the host's first navigation has loaded, and run one after the other on the UI thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace webview2_double {

// Environment requests that fail: the first `times` of the process (all when negative).
struct EnvironmentFault {
    long hresult = 0;
    int times = 0;
    bool in_call = false;
};

struct Scenario {
    bool synchronous_environment = false;
    unsigned environment_answer_after_ms = 0;
    EnvironmentFault environment_fault;
    // The file whose existence releases the controllers; empty for none.
    std::wstring controller_held_until;
    std::vector<nlohmann::json> steps;
};

// The scenario named by the environment (an empty one when none is named); a file that cannot be read or
// parsed gives an empty scenario and a log line that says why.
Scenario load_scenario();

} // namespace webview2_double
