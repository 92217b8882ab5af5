// The origin a window serves the page from: answered by the shell alone, never by the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::shell {

class PageOrigin {
public:
    // `origin` is a scheme and a host ("https://setup.quillmark.invalid"), without a slash at the end.
    constexpr explicit PageOrigin(std::string_view origin) : m_origin(origin) {}

    std::string_view text() const { return m_origin; }
    // The address of the page asset `key` ("/index.html").
    std::string address(std::string_view key) const;
    // The asset key an address names ("/setup.css" for ".../setup.css?v=1"), or nothing for an address
    // outside the origin.
    std::optional<std::string> key(std::string_view address) const;
    bool holds(std::string_view address) const { return key(address).has_value(); }

private:
    std::string_view m_origin;
};

} // namespace quillmark::shell
