#include "page_response.h"

#include "page_assets.h"

namespace quillmark::shell {

namespace {

std::vector<PageHeader> headers_for(std::string_view content_type, std::string_view content_policy) {
    return {{"Content-Type", std::string(content_type)},
            {"Content-Security-Policy", std::string(content_policy)}};
}

} // namespace

PageResponse served_response(std::string_view content_type, std::string body,
                             std::string_view content_policy) {
    return {200, "OK", headers_for(content_type, content_policy), std::move(body)};
}

PageResponse page_response(std::span<const PageAsset> assets, const PageOrigin& origin,
                           std::string_view address, std::string_view content_policy) {
    const auto key = origin.key(address);
    const PageAsset* asset = key ? find_page_asset(assets, *key) : nullptr;
    if (!asset)
        return {404, "Not Found", headers_for("text/plain", content_policy), {}};
    auto bytes = served_bytes(*asset);
    if (!bytes)
        return {500, "Internal Server Error", headers_for("text/plain", content_policy), {}};
    return served_response(asset->content_type, std::move(*bytes), content_policy);
}

} // namespace quillmark::shell
