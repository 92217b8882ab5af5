#include "web_message.h"

namespace quillmark::shell::webview2 {

namespace {

using json = nlohmann::json;

constexpr std::string_view unreadable = "the shell cannot read this request";

CommandRequest::Args command_arguments(const json& message) {
    if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_array()) {
        BytesPayload payload;
        for (const auto& byte : *bytes)
            payload.push_back(
                byte.is_number_unsigned() && byte.get<unsigned>() <= 0xFF ? byte.get<std::uint8_t>() : 0);
        return payload;
    }
    auto args = message.find("args");
    return args == message.end() ? json::object() : *args;
}

std::variant<CommandCall, WindowCall, UnreadableCall> call_of(const json& message) {
    if (auto label = message.find("window"); label != message.end()) {
        auto operation = message.find("operation");
        if (!label->is_string() || operation == message.end() || !operation->is_string())
            return UnreadableCall{std::string(unreadable)};
        auto args = message.find("args");
        return WindowCall{label->get<std::string>(), operation->get<std::string>(),
                          args == message.end() ? json::object() : *args};
    }
    auto name = message.find("cmd");
    if (name == message.end() || !name->is_string())
        return UnreadableCall{std::string(unreadable)};
    return CommandCall{name->get<std::string>(), command_arguments(message)};
}

} // namespace

std::optional<PageMessage> read_page_message(std::string_view json_text) {
    const json message = json::parse(json_text, nullptr, false);
    if (!message.is_object())
        return std::nullopt;
    auto id = message.find("id");
    if (id == message.end() || !id->is_number())
        return std::nullopt;
    return PageMessage{*id, call_of(message)};
}

std::string answer_message(const json& id, bool resolved, std::string_view json_value) {
    return "{\"id\":" + id.dump() + (resolved ? ",\"ok\":" : ",\"err\":") + std::string(json_value) + "}";
}

std::string event_message(std::string_view event, std::string_view json_payload) {
    return "{\"event\":" + json(event).dump() + ",\"payload\":" + std::string(json_payload) + "}";
}

} // namespace quillmark::shell::webview2
