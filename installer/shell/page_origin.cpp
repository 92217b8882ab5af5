#include "page_origin.h"

namespace quillmark::shell {

std::string PageOrigin::address(std::string_view key) const {
    return std::string(m_origin) + std::string(key);
}

std::optional<std::string> PageOrigin::key(std::string_view address) const {
    // The slash right after the host name keeps out look-alikes such as "…invalid.example" or
    // "…invalid:8080".
    const std::string prefix = std::string(m_origin) + "/";
    if (!address.starts_with(prefix))
        return std::nullopt;
    std::string_view path = address.substr(m_origin.size());
    return std::string(path.substr(0, path.find_first_of("?#")));
}

} // namespace quillmark::shell
