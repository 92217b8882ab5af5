#include "page_scheme.h"

#include "gobject_ptr.h"
#include "page_response.h"
#if defined(QUILLMARK_TEST_HOST)
#include "test_host.h"
#endif

namespace quillmark::shell::gtk {

namespace {

struct SchemeState {
    std::span<const PageAsset> assets;
    std::string content_policy;
};

GBytesPtr bytes_of(std::string text) {
    const gsize size = text.size();
    auto* owned = new std::string(std::move(text));
    return GBytesPtr(g_bytes_new_with_free_func(
        owned->data(), size, [](gpointer bytes) { delete static_cast<std::string*>(bytes); }, owned));
}

PageResponse answer_for(const SchemeState& state, std::string_view address) {
#if defined(QUILLMARK_TEST_HOST)
    if (auto key = page_origin.key(address))
        if (auto file = test_page_file(*key))
            return served_response(file->content_type, std::move(file->bytes), state.content_policy);
#endif
    return page_response(state.assets, page_origin, address, state.content_policy);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& state = *static_cast<const SchemeState*>(data);
    PageResponse answer = answer_for(state, webkit_uri_scheme_request_get_uri(request));

    const auto size = static_cast<gint64>(answer.body.size());
    GBytesPtr bytes = bytes_of(std::move(answer.body));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          answer.reason.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const PageHeader& header : answer.headers) {
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
        if (header.name == "Content-Type")
            webkit_uri_scheme_response_set_content_type(response.get(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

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
