#include "bounded_json.h"

#include <set>

namespace quillmark {

using json = nlohmann::json;

BoundedJson parse_bounded_json(std::string_view text) {
    BoundedJson parsed;
    std::string top_level_key;
    std::set<std::string> cut_members;
    // `depth` counts the containers around the event; a container that would open level
    // max_request_depth + 1 is not built, and neither is anything inside it.
    auto bound = [&](int depth, json::parse_event_t event, json& value) {
        if (event == json::parse_event_t::key && depth == 1)
            top_level_key = value.get<std::string>();
        const bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (!opens || depth < max_request_depth)
            return true;
        parsed.too_deep = true;
        cut_members.insert(top_level_key);
        return false;
    };
    parsed.value = json::parse(text.begin(), text.end(), bound, false);
    if (parsed.value.is_object()) {
        for (const auto& member : cut_members)
            parsed.value.erase(member);
    }
    return parsed;
}

std::string too_deep_text() {
    return "the request is nested more than " + std::to_string(max_request_depth) + " levels deep";
}

} // namespace quillmark
