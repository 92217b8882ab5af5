#include "page_scheme.h"

#include <vector>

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
    // The served bytes of each asset, decompressed the first time the page asks for it and kept for later
    // requests (a reload, a second reference).
    std::vector<GBytesPtr> served;
};

struct Answer {
    guint status;
    const char* reason;
    std::string content_type;
    GBytesPtr bytes;
};

GBytesPtr bytes_of(std::string text) {
    const gsize size = text.size();
    auto* owned = new std::string(std::move(text));
    return GBytesPtr(g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer bytes) { delete static_cast<std::string*>(bytes); }, owned));
}

Answer failure(guint status, const char* reason) {
    return {status, reason, "text/plain", bytes_of({})};
}

Answer answer_for(SchemeState& state, std::string_view host, std::string_view key) {
    if (host != "app")
        return failure(404, "Not Found");
#if defined(QUILLMARK_TEST_HOST)
    if (auto file = test_page_file(key))
        return {200, "OK", file->content_type, bytes_of(std::move(file->bytes))};
#endif
    const PageAsset* asset = find_page_asset(state.assets, key);
    if (!asset)
        return failure(404, "Not Found");
    GBytesPtr& served = state.served[static_cast<std::size_t>(asset - state.assets.data())];
    if (!served) {
        auto bytes = served_bytes(*asset);
        if (!bytes)
            return failure(500, "Internal Server Error");
        served = bytes_of(std::move(*bytes));
    }
    return {200, "OK", std::string(asset->content_type), GBytesPtr(g_bytes_ref(served.get()))};
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto& state = *static_cast<SchemeState*>(data);
    GUriPtr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
    const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
    Answer answer = answer_for(state, host ? host : "", webkit_uri_scheme_request_get_path(request));

    const gsize size = g_bytes_get_size(answer.bytes.get());
    auto stream = adopt(g_memory_input_stream_new_from_bytes(answer.bytes.get()));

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
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), serve,
        new SchemeState{assets, std::move(content_policy), std::vector<GBytesPtr>(assets.size())},
        [](gpointer state) { delete static_cast<SchemeState*>(state); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace quillmark::shell::gtk
