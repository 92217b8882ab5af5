#include "command_request.h"

namespace quillmark {

namespace {

std::string describe_found(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
        return "string " + value.dump();
    case nlohmann::json::value_t::array:
        return "a sequence";
    case nlohmann::json::value_t::object:
        return "a map";
    default:
        return "a byte array";
    }
}

std::string invalid_args(const CommandRequest& request, std::string_view key, const std::string& why) {
    return "invalid args `" + std::string(key) + "` for command `" + request.name + "`: " + why;
}

// Finds the argument value for `key`, or the error text for a bytes payload or a missing key.
Expected<const nlohmann::json*, std::string> find_argument(const CommandRequest& request,
                                                           std::string_view key) {
    if (std::holds_alternative<BytesPayload>(request.arguments))
        return Unexpected{invalid_args(request, key,
                                       "command " + request.name + " expected a value for key " +
                                           std::string(key) + " but the IPC call used a bytes payload")};
    const auto& object = std::get<nlohmann::json>(request.arguments);
    if (object.is_object()) {
        if (auto found = object.find(key); found != object.end())
            return &*found;
    }
    return Unexpected{
        invalid_args(request, key, "command " + request.name + " missing required key " + std::string(key))};
}

std::string mismatch(const CommandRequest& request, std::string_view key, const nlohmann::json& found,
                     std::string_view expected) {
    return invalid_args(request, key,
                        "invalid type: " + describe_found(found) + ", expected " + std::string(expected));
}

} // namespace

void OnceReply::resolve(std::string json_text) {
    if (!m_answered.exchange(true))
        m_inner->resolve(std::move(json_text));
}

void OnceReply::reject(std::string json_value) {
    if (!m_answered.exchange(true))
        m_inner->reject(std::move(json_value));
}

void CommandRequest::reject(std::string_view message) const {
    reply->reject(nlohmann::json(message).dump());
}

Expected<bool, std::string> bool_argument(const CommandRequest& request, std::string_view key) {
    auto found = find_argument(request, key);
    if (!found)
        return Unexpected{found.error()};
    if (!(*found)->is_boolean())
        return Unexpected{mismatch(request, key, **found, "a boolean")};
    return (*found)->get<bool>();
}

Expected<std::string, std::string> string_argument(const CommandRequest& request, std::string_view key) {
    auto found = find_argument(request, key);
    if (!found)
        return Unexpected{found.error()};
    if (!(*found)->is_string())
        return Unexpected{mismatch(request, key, **found, "a string")};
    return (*found)->get<std::string>();
}

void route_command(CommandRequest request, const CommandHandler& handler) {
    request.reply = std::make_shared<OnceReply>(std::move(request.reply));
    if (!handler(request))
        request.reject("Command " + request.name + " not found");
}

} // namespace quillmark
