// The origin the page is served from: a name under .invalid, which never resolves, answered by the shell
// alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::shell::webview2 {

inline constexpr std::string_view page_origin = "https://setup.quillmark.invalid";

// The address of the page asset `key` ("/index.html").
std::string page_address(std::string_view key);

// The asset key an address names ("/setup.css" for ".../setup.css?v=1"), or nothing for an address outside
// the origin.
std::optional<std::string> page_key(std::string_view address);

inline bool is_page_address(std::string_view address) {
    return page_key(address).has_value();
}

} // namespace quillmark::shell::webview2
