// The JSON messages between the shell's injected script and the shell, the same on every window:
//   page -> shell  {"id": n, "cmd": name, "args": value} or {"id": n, "cmd": name, "bytes": [0-255, ...]}
//                  {"id": n, "window": label, "operation": name, "args": {...}}
//                  {"id": n, "shell": name}   a facility of the shell's own, beside the commands
//   shell -> page  {"id": n, "ok": result} or {"id": n, "err": error}, and {"event": name, "payload": value}
// A transport that answers each message through a reply of its own (WebKitGTK's) sends no id and needs none.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "command_request.h"

namespace quillmark::shell {

struct CommandCall {
    std::string name;
    CommandRequest::Args arguments;
};

// A window operation; what the page sends beside it as "args" is read for its form only, as none of the
// operations the shell carries out takes arguments.
struct WindowCall {
    std::string label;
    std::string operation;
};

// A request for a facility of the shell itself (install_watch.h answers them).
struct ShellCall {
    std::string name;
};

// A message the shell answers without carrying it out; `why` is the error the page receives.
struct RefusedCall {
    std::string why;
};

using PageCall = std::variant<CommandCall, WindowCall, ShellCall, RefusedCall>;

struct PageMessage {
    // The message's "id" as given, null when it has none (or is not a JSON object).
    nlohmann::json id;
    PageCall call;
};

// Reads one message of the page. Nothing in it is built deeper than the request depth bound: a message that
// nests deeper is refused, and so is one that is not an object, names no command, window operation or shell
// facility, or carries a "byte" that is not a whole number from 0 to 255.
PageMessage read_page_message(std::string_view json_text);

// The answer to request `id`: `json_value` as "ok" when `resolved`, else as "err".
std::string answer_message(const nlohmann::json& id, bool resolved, std::string_view json_value);

std::string event_message(std::string_view event, std::string_view json_payload);

} // namespace quillmark::shell
