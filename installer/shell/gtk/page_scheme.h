// Serves the embedded page over the shell's own URI scheme (quillmark://app/<key>).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "page_asset.h"
#include "page_origin.h"

namespace quillmark::shell::gtk {

inline constexpr std::string_view page_scheme = "quillmark";
inline constexpr PageOrigin page_origin{"quillmark://app"};

inline std::string page_address(std::string_view key) {
    return page_origin.address(key);
}

inline bool is_page_address(std::string_view address) {
    return page_origin.holds(address);
}

// Registers the scheme on `context`; every answer carries `content_policy`. `assets` must outlive the
// context.
void serve_page_scheme(WebKitWebContext* context, std::span<const PageAsset> assets,
                       std::string content_policy);

} // namespace quillmark::shell::gtk
