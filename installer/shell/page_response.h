// What the shell answers when its web view asks for an address of the page's origin.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page_asset.h"
#include "page_origin.h"

namespace quillmark::shell {

struct PageHeader {
    std::string name;
    std::string value;
};

struct PageResponse {
    int status;
    std::string reason;
    // Content-Type, then Content-Security-Policy.
    std::vector<PageHeader> headers;
    std::string body;
};

// `body` served as `content_type` under `content_policy`.
PageResponse served_response(std::string_view content_type, std::string body,
                             std::string_view content_policy);

// The decompressed asset for `address` with its content type, 404 for an address that names no asset of
// `origin`, 500 for an asset that does not decompress; every answer carries `content_policy`.
PageResponse page_response(std::span<const PageAsset> assets, const PageOrigin& origin,
                           std::string_view address, std::string_view content_policy);

} // namespace quillmark::shell
