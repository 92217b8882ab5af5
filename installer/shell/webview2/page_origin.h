// The origin the page is served from: a name under .invalid, which never resolves, answered by the shell
// alone.
#pragma once

#include "../page_origin.h"

namespace quillmark::shell::webview2 {

inline constexpr PageOrigin page_origin{"https://setup.quillmark.invalid"};

inline std::string page_address(std::string_view key) {
    return page_origin.address(key);
}

inline bool is_page_address(std::string_view address) {
    return page_origin.holds(address);
}

} // namespace quillmark::shell::webview2
