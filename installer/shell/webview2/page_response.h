// What the shell answers when the web view asks for an address of the page's origin.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "../page_asset.h"

namespace quillmark::shell::webview2 {

struct PageResponse {
    int status;
    std::string reason;
    // The response headers, one "Name: value" a line, separated by CRLF.
    std::string headers;
    std::string body;
};

// The decompressed asset for `address` with its content type and `content_policy`, or 404 for an address
// that names no asset.
PageResponse page_response(std::span<const PageAsset> assets, std::string_view address,
                           std::string_view content_policy);

} // namespace quillmark::shell::webview2
