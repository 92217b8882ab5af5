#include "page_origin.h"

namespace quillmark::shell::webview2 {

std::string page_address(std::string_view key) {
    return std::string(page_origin) + std::string(key);
}

std::optional<std::string> page_key(std::string_view address) {
    // The slash right after the host name keeps out look-alikes such as "…invalid.example" or
    // "…invalid:8080".
    const std::string prefix = std::string(page_origin) + "/";
    if (!address.starts_with(prefix))
        return std::nullopt;
    std::string_view path = address.substr(page_origin.size());
    return std::string(path.substr(0, path.find_first_of("?#")));
}

} // namespace quillmark::shell::webview2
