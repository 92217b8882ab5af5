#include "web_view.h"

#include "ui_queue.h"
#include "wide_text.h"

#include <algorithm>
#include <string>
#include <utility>

namespace webview2_double {

namespace {

const HRESULT closed_error = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
const unsigned script_poll_ms = 20;

// Whether this navigation of the host is one the scenario makes fail; counted over the process's life.
bool fails_now(const NavigationFault& fault) {
    static int navigations = 0;
    ++navigations;
    return navigations > fault.after && (fault.times < 0 || navigations <= fault.after + fault.times);
}

// The filters' wildcards: '*' stands for any run of characters, '?' for one.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    std::size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

bool context_covers(COREWEBVIEW2_WEB_RESOURCE_CONTEXT filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT request) {
    return filter == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter == request;
}

} // namespace

WebView::WebView(NavigationFault navigation_fault, unsigned script_added_after_ms,
                 ScriptOutcome script_outcome)
    : m_settings(make_object<Settings>()), m_navigation_fault(navigation_fault),
      m_script_added_after_ms(script_added_after_ms), m_script_outcome(script_outcome) {}

bool WebView::accept_call(nlohmann::json entry) const {
    if (m_closed)
        entry["after_close"] = true;
    record(std::move(entry));
    return !m_closed;
}

bool WebView::intercepts(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
    return !m_closed && std::any_of(m_filters.begin(), m_filters.end(), [&](const Filter& filter) {
        return context_covers(filter.context, context) && wildcard_match(filter.pattern, uri);
    });
}

void WebView::raise_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    m_web_resource_requested.raise(this, args);
}

void WebView::raise_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    m_navigation_starting.raise(this, args);
}

void WebView::raise_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    m_content_loading.raise(this, args);
}

void WebView::raise_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    m_navigation_completed.raise(this, args);
}

void WebView::raise_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    m_new_window_requested.raise(this, args);
}

void WebView::raise_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    m_process_failed.raise(this, args);
}

bool WebView::raise_web_message_received(ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (m_closed || !m_settings->is_on("IsWebMessageEnabled"))
        return false;
    m_web_message_received.raise(this, args);
    return true;
}

void WebView::lose_browser() {
    m_closed = true;
    m_document = 0;
    m_navigation_starting.clear();
    m_web_message_received.clear();
    m_new_window_requested.clear();
    m_web_resource_requested.clear();
    m_content_loading.clear();
    m_navigation_completed.clear();
    m_navigate = nullptr;
    m_delivered = nullptr;
}

void WebView::close() {
    lose_browser();
    m_process_failed.clear();
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
    if (settings == nullptr)
        return E_POINTER;
    if (!accept_call({{"call", "WebView.get_Settings"}}))
        return closed_error;
    *settings = m_settings.Get();
    (*settings)->AddRef();
    return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
    return hand_out(m_source, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    return start_navigation("WebView.Navigate", wide_argument(uri));
}

HRESULT WebView::Reload() {
    return start_navigation("WebView.Reload", m_source);
}

// The navigation starts from the message loop, or fails as the scenario says: in the call, or in its
// completion once it has started.
HRESULT WebView::start_navigation(const char* call, std::wstring address) {
    nlohmann::json entry{{"call", call}, {"uri", utf8(address)}};
    const bool failing = !m_closed && !address.empty() && fails_now(m_navigation_fault);
    if (failing)
        entry["fails_in"] = m_navigation_fault.in_call ? "call"
                            : m_navigation_fault.never ? "never"
                                                       : "completion";
    if (failing && m_navigation_fault.in_call)
        entry["result"] = m_navigation_fault.hresult;
    if (!accept_call(std::move(entry)))
        return closed_error;
    if (address.empty())
        return E_INVALIDARG;
    if (failing && m_navigation_fault.in_call)
        return static_cast<HRESULT>(m_navigation_fault.hresult);
    // Taken, and never heard of again.
    if (failing && m_navigation_fault.never)
        return S_OK;
    std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> fails;
    if (failing)
        fails = m_navigation_fault.status;
    run_later([self = ComPtr<WebView>(this), address, fails] {
        if (self->m_navigate)
            self->m_navigate(address, fails);
    });
    return S_OK;
}

// The double runs no script: each one's result is "null", as for a script whose value is undefined. It
// completes once a document is there to run it and its renderer answers, unless the scenario makes it fail
// then or never complete.
HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (!accept_call({{"call", "WebView.ExecuteScript"}, {"script", utf8(wide_argument(script))}}))
        return closed_error;
    if (script == nullptr)
        return E_INVALIDARG;
    complete_script(handler);
    return S_OK;
}

void WebView::complete_script(ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler) {
    run_later(
        [self = ComPtr<WebView>(this), handler] {
            if (self->m_closed)
                return;
            if (self->m_document == 0 || self->m_hung) {
                self->complete_script(handler);
                return;
            }
            if (self->m_script_outcome == ScriptOutcome::never) {
                record({{"page", "script_never_completes"}, {"document", self->m_document}});
                return;
            }
            const HRESULT result = self->m_script_outcome == ScriptOutcome::fails ? E_FAIL : S_OK;
            const HRESULT outcome = handler ? handler->Invoke(result, L"null") : S_OK;
            record({{"completed", "ExecuteScript"},
                    {"document", self->m_document},
                    {"result", result},
                    {"handler_result", outcome}});
        },
        script_poll_ms);
}

void WebView::share_hang_with(ComPtr<WebView> other) {
    other->set_hung(true);
    m_sharing_hang.push_back(std::move(other));
}

void WebView::set_hung(bool hung) {
    m_hung = hung;
    if (!m_hung)
        for (const auto sharing = std::exchange(m_sharing_hang, {}); const auto& other : sharing)
            other->set_hung(false);
    while (!m_hung && !m_held.empty()) {
        Held held = std::move(m_held.front());
        m_held.pop_front();
        if (held.document == m_document)
            deliver(held.document, held.text, held.message);
        else
            record({{"page", "lost"}, {"document", held.document}, {"text", held.text}});
    }
}

void WebView::deliver(int document, const std::string& text, const nlohmann::json& message) {
    record({{"page", "delivered"}, {"document", document}, {"text", text}});
    if (m_delivered)
        m_delivered(document, message);
}

HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token) {
    if (!accept_call({{"call", "WebView.add_NavigationStarting"}}))
        return closed_error;
    return m_navigation_starting.add(handler, token);
}

HRESULT WebView::remove_NavigationStarting(EventRegistrationToken token) {
    record({{"call", "WebView.remove_NavigationStarting"}});
    return m_navigation_starting.remove(token);
}

HRESULT WebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                    EventRegistrationToken* token) {
    if (!accept_call({{"call", "WebView.add_ContentLoading"}}))
        return closed_error;
    return m_content_loading.add(handler, token);
}

HRESULT WebView::remove_ContentLoading(EventRegistrationToken token) {
    record({{"call", "WebView.remove_ContentLoading"}});
    return m_content_loading.remove(token);
}

HRESULT WebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                         EventRegistrationToken* token) {
    if (!accept_call({{"call", "WebView.add_NavigationCompleted"}}))
        return closed_error;
    return m_navigation_completed.add(handler, token);
}

HRESULT WebView::remove_NavigationCompleted(EventRegistrationToken token) {
    record({{"call", "WebView.remove_NavigationCompleted"}});
    return m_navigation_completed.remove(token);
}

HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                   EventRegistrationToken* token) {
    if (!accept_call({{"call", "WebView.add_ProcessFailed"}}))
        return closed_error;
    return m_process_failed.add(handler, token);
}

HRESULT WebView::remove_ProcessFailed(EventRegistrationToken token) {
    record({{"call", "WebView.remove_ProcessFailed"}});
    return m_process_failed.remove(token);
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (!accept_call({{"call", "WebView.AddScriptToExecuteOnDocumentCreated"},
                      {"script", utf8(wide_argument(script))}}))
        return closed_error;
    if (script == nullptr)
        return E_INVALIDARG;
    const std::wstring id = std::to_wstring(++m_scripts_added);
    run_later(
        [self = ComPtr<WebView>(this),
         handler = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(handler), id] {
            const HRESULT result = self->m_closed ? closed_error : S_OK;
            const HRESULT outcome =
                handler ? handler->Invoke(result, SUCCEEDED(result) ? id.c_str() : nullptr) : S_OK;
            record({{"completed", "WebView.AddScriptToExecuteOnDocumentCreated"},
                    {"result", result},
                    {"handler_result", outcome}});
        },
        m_script_added_after_ms);
    return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR message_json) {
    const std::string text = utf8(wide_argument(message_json));
    const auto message = nlohmann::json::parse(text, nullptr, false);
    // The text as posted, so that its members keep their order in the log.
    if (!accept_call({{"call", "WebView.PostWebMessageAsJson"},
                      {"text", text},
                      {"json", !message.is_discarded()},
                      {"unix_ms", unix_milliseconds()}}))
        return closed_error;
    // The runtime's objects belong to the UI thread; a call from any other thread fails there.
    if (!on_ui_thread())
        return RPC_E_WRONG_THREAD;
    if (message.is_discarded())
        return E_INVALIDARG;
    if (m_document == 0)
        record({{"page", "lost"}, {"document", 0}, {"text", text}});
    else if (m_hung) {
        record({{"page", "held"}, {"document", m_document}, {"text", text}});
        m_held.push_back({m_document, text, message});
    } else
        deliver(m_document, text, message);
    return S_OK;
}

HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                        EventRegistrationToken* token) {
    if (!accept_call({{"call", "WebView.add_WebMessageReceived"}}))
        return closed_error;
    return m_web_message_received.add(handler, token);
}

HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
    record({{"call", "WebView.remove_WebMessageReceived"}});
    return m_web_message_received.remove(token);
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
    if (!accept_call({{"call", "WebView.add_NewWindowRequested"}}))
        return closed_error;
    return m_new_window_requested.add(handler, token);
}

HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
    record({{"call", "WebView.remove_NewWindowRequested"}});
    return m_new_window_requested.remove(token);
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token) {
    if (!accept_call({{"call", "WebView.add_WebResourceRequested"}}))
        return closed_error;
    return m_web_resource_requested.add(handler, token);
}

HRESULT WebView::remove_WebResourceRequested(EventRegistrationToken token) {
    record({{"call", "WebView.remove_WebResourceRequested"}});
    return m_web_resource_requested.remove(token);
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    const std::wstring pattern = wide_argument(uri);
    if (!accept_call({{"call", "WebView.AddWebResourceRequestedFilter"},
                      {"uri", utf8(pattern)},
                      {"context", static_cast<int>(context)}}))
        return closed_error;
    if (uri == nullptr)
        return E_INVALIDARG;
    m_filters.push_back({pattern, context});
    return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    const std::wstring pattern = wide_argument(uri);
    if (!accept_call({{"call", "WebView.RemoveWebResourceRequestedFilter"},
                      {"uri", utf8(pattern)},
                      {"context", static_cast<int>(context)}}))
        return closed_error;
    const auto removed = std::erase_if(m_filters, [&](const Filter& filter) {
        return filter.pattern == pattern && filter.context == context;
    });
    return removed ? S_OK : E_INVALIDARG;
}

} // namespace webview2_double
