#include "page_message.h"

#include "bounded_json.h"
#include "expected.h"

namespace quillmark::shell {

namespace {

using json = nlohmann::json;

constexpr std::string_view unreadable = "the shell cannot read this request";
constexpr std::string_view bad_byte = "the request carries a byte that is not a whole number from 0 to 255";

// A byte that does not fit is refused rather than cut or zeroed: the command would otherwise act on bytes
// the page never sent.
Expected<BytesPayload, std::string> bytes_of(const json& bytes) {
    if (!bytes.is_array())
        return Unexpected{std::string(bad_byte)};
    BytesPayload payload;
    payload.reserve(bytes.size());
    for (const auto& byte : bytes) {
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 0xFF)
            return Unexpected{std::string(bad_byte)};
        payload.push_back(byte.get<std::uint8_t>());
    }
    return payload;
}

PageCall command_call(const json& message, const json& name) {
    if (!name.is_string())
        return RefusedCall{std::string(unreadable)};
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        auto payload = bytes_of(*bytes);
        if (!payload)
            return RefusedCall{payload.error()};
        return CommandCall{name.get<std::string>(), std::move(*payload)};
    }
    // Any value may stand for the arguments: a command that needs an object says so in its own answer.
    auto args = message.find("args");
    return CommandCall{name.get<std::string>(), args == message.end() ? json::object() : *args};
}

PageCall window_call(const json& message, const json& label) {
    auto operation = message.find("operation");
    auto args = message.find("args");
    if (!label.is_string() || operation == message.end() || !operation->is_string() ||
        (args != message.end() && !args->is_object()))
        return RefusedCall{std::string(unreadable)};
    return WindowCall{label.get<std::string>(), operation->get<std::string>()};
}

} // namespace

PageMessage read_page_message(std::string_view json_text) {
    BoundedJson parsed = parse_bounded_json(json_text);
    const json& message = parsed.value;
    if (!message.is_object())
        return {nullptr, RefusedCall{std::string(unreadable)}};
    auto id = message.find("id");
    PageMessage read{id == message.end() ? json(nullptr) : *id, RefusedCall{std::string(unreadable)}};
    if (parsed.too_deep)
        read.call = RefusedCall{too_deep_text()};
    else if (auto label = message.find("window"); label != message.end())
        read.call = window_call(message, *label);
    else if (auto name = message.find("cmd"); name != message.end())
        read.call = command_call(message, *name);
    else if (auto facility = message.find("shell"); facility != message.end() && facility->is_string())
        read.call = ShellCall{facility->get<std::string>()};
    return read;
}

std::string answer_message(const json& id, bool resolved, std::string_view json_value) {
    return "{\"id\":" + id.dump() + (resolved ? ",\"ok\":" : ",\"err\":") + std::string(json_value) + "}";
}

std::string event_message(std::string_view event, std::string_view json_payload) {
    return "{\"event\":" + json(event).dump() + ",\"payload\":" + std::string(json_payload) + "}";
}

} // namespace quillmark::shell
