// The scenario the double plays, read from the file named by QUILLMARK_WEBVIEW2_DOUBLE_SCRIPT: one JSON
// object per line (blank lines and lines starting with '#' are skipped).
//
//   {"environment": "posted", "controller_held_until": F}
//                                                 how the environment is handed over: "posted" (from the
//                                                 message loop after the host's call, the default) or
//                                                 "synchronous" (inside it); controllers are handed over
//                                                 only once the file F exists, if F is given (so the host's
//                                                 window can be looked at before it has a web view)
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

struct Scenario {
    bool synchronous_environment = false;
    // The file whose existence releases the controllers; empty for none.
    std::wstring controller_held_until;
    std::vector<nlohmann::json> steps;
};

// The scenario named by the environment (an empty one when none is named); a file that cannot be read or
// parsed gives an empty scenario and a log line that says why.
Scenario load_scenario();

} // namespace webview2_double
