#include "page.h"

#include "event_args.h"
#include "web_resource.h"
#include "wide_text.h"

namespace webview2_double {

namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// What the page received for one request: status, reason, header text and body.
nlohmann::json response_record(ICoreWebView2WebResourceResponse* response) {
    // Only a response made by this runtime's CreateWebResourceResponse can be served.
    const auto* made = dynamic_cast<const WebResourceResponse*>(response);
    if (made == nullptr)
        return {{"answered", false}, {"foreign_response", true}};
    const auto body = made->read_body();
    nlohmann::json entry{{"answered", true},
                         {"status", made->status()},
                         {"reason", utf8(made->reason())},
                         {"headers", utf8(made->headers())}};
    if (body)
        entry["body_hex"] = hex(*body);
    else
        entry["body_error"] = true;
    return entry;
}

} // namespace

void Page::load(const std::wstring& uri) {
    if (start_navigation(uri, false))
        request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
}

bool Page::start_navigation(const std::wstring& uri, bool user_initiated) {
    const auto args = make_object<NavigationStartingArgs>(uri, user_initiated, ++m_navigations);
    m_web_view->raise_navigation_starting(args.Get());
    record({{"page", "navigation"},
            {"uri", utf8(uri)},
            {"user_initiated", user_initiated},
            {"cancelled", args->cancelled()}});
    if (args->cancelled())
        return false;
    m_web_view->set_source(uri);
    return true;
}

void Page::request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    nlohmann::json entry{{"page", "request"}, {"uri", utf8(uri)}, {"context", static_cast<int>(context)}};
    if (!m_web_view->intercepts(uri, context)) {
        entry["intercepted"] = false;
        record(std::move(entry));
        return;
    }
    const auto request = make_object<WebResourceRequest>(uri, L"GET", nullptr);
    const auto args = make_object<WebResourceRequestedArgs>(request, context);
    m_web_view->raise_web_resource_requested(args.Get());
    entry["intercepted"] = true;
    entry.update(args->response() ? response_record(args->response().Get())
                                  : nlohmann::json{{"answered", false}});
    record(std::move(entry));
}

void Page::post_message(const std::wstring& source, const std::wstring& message_json) {
    const auto args = make_object<WebMessageReceivedArgs>(source, message_json);
    const bool delivered = m_web_view->raise_web_message_received(args.Get());
    record({{"page", "message"},
            {"source", utf8(source)},
            {"json", utf8(message_json)},
            {"delivered", delivered}});
}

void Page::navigate(const std::wstring& uri) {
    if (start_navigation(uri, true))
        request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
}

void Page::open_new_window(const std::wstring& uri) {
    const auto args = make_object<NewWindowRequestedArgs>(uri);
    m_web_view->raise_new_window_requested(args.Get());
    record({{"page", "new_window"},
            {"uri", utf8(uri)},
            {"handled", args->handled()},
            {"new_window_given", args->has_new_window()}});
}

} // namespace webview2_double
