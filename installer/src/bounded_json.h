// Reads request JSON with its nesting bounded, so that no deeply nested value is ever built, copied or
// written out (each of those recurses once a level).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmark {

// Containers nested deeper than this (the request's own object is level 1) make a request unreadable.
inline constexpr int max_request_depth = 64;

struct BoundedJson {
    // The text's value; discarded when the text is not JSON. A top-level member that nests too deep is left
    // out whole, so what remains (an "id", say) is exactly as the text gave it.
    nlohmann::json value;
    bool too_deep = false;
};

BoundedJson parse_bounded_json(std::string_view text);

// The error text for a request that nests deeper than max_request_depth.
std::string too_deep_text();

} // namespace quillmark
