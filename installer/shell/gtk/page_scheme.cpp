#include "page_scheme.h"

#include "gobject_ptr.h"
#include "page_assets.h"
#if defined(QUILLMARK_TEST_HOST)
#include "test_host.h"
#endif

namespace quillmark::shell::gtk {

namespace {

struct SchemeState {
    std::span<const PageAsset> assets;
    std::string content_policy;
};

struct Answer {
    guint status;
    const char* reason;
    std::string content_type;
    std::string bytes;
};

Answer answer_for(const SchemeState& state, std::string_view host, std::string_view key) {
    if (host != "app")
        return {404, "Not Found", "text/plain", {}};
#if defined(QUILLMARK_TEST_HOST)
    if (auto file = test_page_file(key))
        return {200, "OK", file->content_type, std::move(file->bytes)};
#endif
    const PageAsset* asset = find_page_asset(state.assets, key);
    if (!asset)
        return {404, "Not Found", "text/plain", {}};
    auto bytes = served_bytes(*asset);
    if (!bytes)
        return {500, "Internal Server Error", "text/plain", {}};
    return {200, "OK", std::string(asset->content_type), std::move(*bytes)};
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& state = *static_cast<const SchemeState*>(data);
    GUriPtr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
    const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
    Answer answer = answer_for(state, host ? host : "", webkit_uri_scheme_request_get_path(request));

    const gsize size = answer.bytes.size();
    auto* stored = new std::string(std::move(answer.bytes));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        stored->data(), size, [](gpointer s) { delete static_cast<std::string*>(s); }, stored));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), answer.status, answer.reason);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", state.content_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

std::string page_address(std::string_view key) {
    return std::string(page_origin) + std::string(key);
}

bool is_page_address(std::string_view address) {
    const std::string prefix = std::string(page_origin) + "/";
    return address.starts_with(prefix);
}

void serve_page_scheme(WebKitWebContext* context, std::span<const PageAsset> assets,
                       std::string content_policy) {
    const std::string scheme(page_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                           new SchemeState{assets, std::move(content_policy)},
                                           [](gpointer state) { delete static_cast<SchemeState*>(state); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace quillmark::shell::gtk
