// The JSON messages between the injected script and the shell:
//   page -> shell  {"id": n, "cmd": name, "args": {...}} or {"id": n, "cmd": name, "bytes": [0-255, ...]}
//                  {"id": n, "window": label, "operation": name, "args": {...}}
//   shell -> page  {"id": n, "ok": result} or {"id": n, "err": error}, and {"event": name, "payload": value}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "command_request.h"

namespace quillmark::shell::webview2 {

struct CommandCall {
    std::string name;
    CommandRequest::Args arguments;
};

struct WindowCall {
    std::string label;
    std::string operation;
    nlohmann::json arguments;
};

// A message the shell can answer but not carry out; the text is the answer's error.
struct UnreadableCall {
    std::string why;
};

struct PageMessage {
    nlohmann::json id;
    std::variant<CommandCall, WindowCall, UnreadableCall> call;
};

// The request in `json_text`, or nothing when it carries no id to answer.
std::optional<PageMessage> read_page_message(std::string_view json_text);

// The answer to request `id`: `json_value` as "ok" when `resolved`, else as "err".
std::string answer_message(const nlohmann::json& id, bool resolved, std::string_view json_value);

std::string event_message(std::string_view event, std::string_view json_payload);

} // namespace quillmark::shell::webview2
