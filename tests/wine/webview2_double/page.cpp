#include "page.h"

#include "event_args.h"
#include "ui_queue.h"
#include "web_resource.h"
#include "wide_text.h"

#include <optional>
#include <thread>
#include <utility>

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

// Documents loaded so far in the run, over every web view.
int documents_loaded = 0;

const unsigned hang_poll_ms = 20;

// What the page received for one request: status, reason, header text and body. The body is read on a thread
// of its own after the host's handler has returned, as the runtime reads it.
nlohmann::json response_record(ICoreWebView2WebResourceResponse* response) {
    // Only a response made by this runtime's CreateWebResourceResponse can be served.
    const auto* made = dynamic_cast<const WebResourceResponse*>(response);
    if (made == nullptr)
        return {{"answered", false}, {"foreign_response", true}};
    std::optional<std::vector<std::uint8_t>> body;
    std::thread reader([made, &body] { body = made->read_body(); });
    reader.join();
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

void Page::load(const std::wstring& uri, bool user_initiated,
                std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> fails) {
    if (m_web_view->closed())
        return;
    const UINT64 navigation = ++m_navigations;
    const auto args = make_object<NavigationStartingArgs>(uri, user_initiated, navigation);
    m_web_view->raise_navigation_starting(args.Get());
    record({{"page", "navigation"},
            {"uri", utf8(uri)},
            {"user_initiated", user_initiated},
            {"cancelled", args->cancelled()}});
    if (args->cancelled()) {
        cancel_navigation(navigation, false);
        return;
    }
    if (const auto replaced = std::exchange(m_pending, navigation))
        cancel_navigation(*replaced, true);
    m_web_view->set_document(0);
    run_later([self = shared_from_this(), uri, navigation, fails] { self->commit(uri, navigation, fails); },
              m_navigation_ms);
}

// The new document replaces the old one once the renderer answers, unless the web view has closed or a later
// navigation took over.
void Page::commit(const std::wstring& uri, UINT64 navigation,
                  std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> fails) {
    if (m_web_view->closed() || navigation != m_navigations)
        return;
    if (m_web_view->hung()) {
        run_later(
            [self = shared_from_this(), uri, navigation, fails] { self->commit(uri, navigation, fails); },
            hang_poll_ms);
        return;
    }
    m_pending.reset();
    if (fails) {
        fail_navigation(uri, navigation, *fails);
        return;
    }
    m_web_view->set_source(uri);
    const int document = ++documents_loaded;
    m_web_view->raise_content_loading(make_object<ContentLoadingArgs>(navigation, false).Get());
    m_web_view->set_document(document);
    m_has_document = true;
    request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    m_web_view->raise_navigation_completed(
        make_object<NavigationCompletedArgs>(navigation, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN).Get());
    record({{"page", "document"}, {"document", document}, {"uri", utf8(uri)}});
    if (m_loaded)
        m_loaded(document);
}

// An error page takes the failed address and no messages: it has no script of the host's page.
void Page::fail_navigation(const std::wstring& uri, UINT64 navigation, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    m_web_view->set_source(uri);
    m_web_view->set_document(0);
    m_has_document = false;
    m_web_view->raise_content_loading(make_object<ContentLoadingArgs>(navigation, true).Get());
    m_web_view->raise_navigation_completed(
        make_object<NavigationCompletedArgs>(navigation, false, status).Get());
    record({{"page", "navigation_failed"},
            {"uri", utf8(uri)},
            {"navigation", navigation},
            {"status", static_cast<int>(status)},
            {"fails_in", "completion"}});
}

void Page::cancel_navigation(UINT64 navigation, bool replaced) {
    m_web_view->raise_navigation_completed(
        make_object<NavigationCompletedArgs>(navigation, false,
                                             COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
            .Get());
    record({{"page", "navigation_cancelled"}, {"navigation", navigation}, {"replaced", replaced}});
}

void Page::lose_document() {
    m_web_view->set_document(0);
    m_has_document = false;
    m_web_view->set_hung(false);
    ++m_hangs;
    ++m_navigations;
}

// The runtime does not document the status of its error page after a renderer's exit: the double gives
// UNEXPECTED_ERROR, and the host must not depend on it, nor on how the page is announced.
void Page::show_error_page() {
    if (m_web_view->closed())
        return;
    if (m_error_page == ErrorPage::silent) {
        record({{"page", "error_page"}, {"announced", false}});
        return;
    }
    const UINT64 navigation = ++m_navigations;
    if (m_error_page == ErrorPage::starts) {
        const auto args = make_object<NavigationStartingArgs>(m_web_view->source(), false, navigation);
        m_web_view->raise_navigation_starting(args.Get());
        if (args->cancelled()) {
            record({{"page", "error_page"}, {"navigation", navigation}, {"cancelled", true}});
            cancel_navigation(navigation, false);
            return;
        }
    }
    m_web_view->raise_content_loading(make_object<ContentLoadingArgs>(navigation, true).Get());
    m_web_view->raise_navigation_completed(
        make_object<NavigationCompletedArgs>(navigation, false,
                                             COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR)
            .Get());
    record({{"page", "error_page"},
            {"navigation", navigation},
            {"status", static_cast<int>(COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR)}});
}

void Page::hang(unsigned ms, bool answers) {
    const UINT64 hang = ++m_hangs;
    m_web_view->set_hung(true);
    record({{"page", "hang"}, {"document", m_web_view->document()}, {"ms", ms}, {"answers", answers}});
    run_later([self = shared_from_this(), hang] { self->report_unresponsive(hang); }, m_report_ms);
    if (!answers)
        return;
    run_later(
        [self = shared_from_this(), hang] {
            if (hang != self->m_hangs || !self->m_web_view->hung())
                return;
            record({{"page", "answering"}, {"document", self->m_web_view->document()}});
            self->m_web_view->set_hung(false);
        },
        ms);
}

// ProcessFailed with RENDER_PROCESS_UNRESPONSIVE, again and again until the hang ends or every web view of
// the renderer has closed; each web view that shares the renderer hears it too, as the runtime raises a
// failure "across different WebView2 controls".
void Page::report_unresponsive(UINT64 hang) {
    if (hang != m_hangs || !m_web_view->hung())
        return;
    // The renderer stays hung for the web views it still serves, this one closed or not.
    std::vector<ComPtr<WebView>> told;
    if (!m_web_view->closed())
        told.push_back(m_web_view);
    for (const auto& sharing : m_web_view->sharing_hang())
        if (!sharing->closed())
            told.push_back(sharing);
    if (told.empty())
        return;
    for (const auto& web_view : told) {
        record({{"page", "process_failed"},
                {"kind", "render_unresponsive"},
                {"document", web_view->document()},
                {"duplicate", web_view.Get() != m_web_view.Get()}});
        web_view->raise_process_failed(
            make_object<ProcessFailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
                .Get());
    }
    run_later([self = shared_from_this(), hang] { self->report_unresponsive(hang); }, m_report_ms);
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
    // When the page posted it, before the host's handler runs.
    const double posted_at = unix_milliseconds();
    const bool delivered = m_has_document && m_web_view->raise_web_message_received(args.Get());
    record({{"page", "message"},
            {"source", utf8(source)},
            {"json", utf8(message_json)},
            {"delivered", delivered},
            {"unix_ms", posted_at}});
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
