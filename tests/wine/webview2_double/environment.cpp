#include "environment.h"

#include "browser_record.h"
#include "controller.h"
#include "event_args.h"
#include "scenario_player.h"
#include "ui_queue.h"
#include "web_resource.h"
#include "wide_text.h"

namespace webview2_double {

namespace {

// Whether this controller request is one the scenario makes fail; counted over the process's life.
bool fails_now(const ControllerFault& fault) {
    static int requests = 0;
    ++requests;
    return fault.hresult != 0 && requests > fault.after &&
           (fault.times < 0 || requests <= fault.after + fault.times);
}

} // namespace

HRESULT Environment::QueryInterface(REFIID iid, void** object) {
    if (!m_scenario.browser_exit_event && IsEqualIID(iid, IID_ICoreWebView2Environment5)) {
        if (object != nullptr)
            *object = nullptr;
        record_refused_interface(kind(), iid);
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, object);
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    static int requests = 0;
    const int request = ++requests;
    const bool stalls = m_scenario.controller_stall.stalls(request);
    record({{"call", "Environment.CreateCoreWebView2Controller"},
            {"parent_is_window", IsWindow(parent) != FALSE},
            {"parent", reinterpret_cast<std::uintptr_t>(parent)},
            {"browser_gone", m_browser == Browser::failed},
            {"browser_shutting_down", m_browser == Browser::shutting_down},
            {"stalls", stalls}});
    if (m_browser == Browser::failed || m_browser == Browser::shutting_down)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (handler == nullptr || !IsWindow(parent))
        return E_INVALIDARG;
    // A request after the browser has shut down starts a new one, unless another version's runs meanwhile.
    if (m_browser == Browser::none) {
        if (!claim_browser(m_data_folder, m_library))
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        start_browser();
    }
    ++m_pending;
    const unsigned late_ms = m_scenario.controller_stall.answer_after_ms;
    if (stalls && late_ms == 0)
        return S_OK;
    const HRESULT fault = fails_now(m_scenario.controller_fault) ? m_scenario.controller_fault.hresult : S_OK;
    auto hand_over = [self = ComPtr<Environment>(this), request, parent, fault,
                      handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler)] {
        self->hand_over(request, parent, fault, handler);
    };
    // A late answer comes as the browser then is: one that has gone since hands over no web view.
    if (stalls)
        run_later(hand_over, late_ms);
    else
        run_when_file_exists(hand_over, m_scenario.controller_held_until);
    return S_OK;
}

void Environment::hand_over(int request, HWND parent, HRESULT fault,
                            ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler) {
    --m_pending;
    if (FAILED(fault) || m_browser != Browser::running) {
        const HRESULT result = FAILED(fault) ? fault : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        const HRESULT outcome = handler->Invoke(result, nullptr);
        record({{"completed", "CreateCoreWebView2Controller"},
                {"request", request},
                {"result", result},
                {"fails_in", "handler"},
                {"handler_result", outcome}});
        return;
    }
    const auto web_view = make_object<WebView>(m_scenario.navigation_fault, m_scenario.script_added_after_ms,
                                               m_scenario.script_outcome);
    const auto controller =
        make_object<Controller>(parent, web_view, m_scenario.background_delay_ms, ComPtr<Environment>(this));
    // One renderer may serve several web views of the browser: the new one hangs with its hung sibling.
    if (m_scenario.shared_renderer)
        for (const Controller* open : m_open)
            if (open->web_view().hung()) {
                open->web_view().share_hang_with(web_view);
                record({{"page", "renderer_shared"}, {"hung", true}});
                break;
            }
    m_open.push_back(controller.Get());
    ScenarioPlayer::of_process(m_scenario.steps)
        ->attach(ComPtr<Environment>(this), controller, web_view, m_scenario);
    const HRESULT outcome = handler->Invoke(S_OK, controller.Get());
    record(
        {{"completed", "CreateCoreWebView2Controller"}, {"request", request}, {"handler_result", outcome}});
}

void Environment::start_browser() {
    static UINT32 browsers = 0;
    m_browser = Browser::running;
    m_browser_process_id = 4000 + ++browsers;
    record({{"browser", "started"}, {"process_id", m_browser_process_id}});
}

void Environment::lose_browser() {
    m_browser = Browser::failed;
    m_open.clear();
    end_processes(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
}

void Environment::controller_closed(const Controller* controller) {
    std::erase(m_open, controller);
    if (!m_open.empty() || m_pending > 0 || m_browser != Browser::running)
        return;
    m_browser = Browser::shutting_down;
    record({{"browser", "shutting_down"}, {"process_id", m_browser_process_id}});
    end_processes(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
}

void Environment::end_processes(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND how) {
    run_later(
        [self = ComPtr<Environment>(this), how, process_id = m_browser_process_id] {
            if (self->m_browser == Browser::shutting_down)
                self->m_browser = Browser::none;
            release_browser(self->m_data_folder, self->m_library);
            const auto args = make_object<BrowserProcessExitedArgs>(how, process_id);
            record({{"browser", "exited"},
                    {"process_id", process_id},
                    {"kind", how == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED ? "failed" : "normal"},
                    {"handlers", self->m_exited.size()},
                    {"unix_ms", unix_milliseconds()}});
            self->m_exited.raise(static_cast<ICoreWebView2Environment*>(self.Get()), args.Get());
        },
        m_scenario.browser_exit_ms);
}

HRESULT Environment::add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                              EventRegistrationToken* token) {
    record({{"call", "Environment.add_BrowserProcessExited"}});
    return m_exited.add(handler, token);
}

HRESULT Environment::remove_BrowserProcessExited(EventRegistrationToken token) {
    record({{"call", "Environment.remove_BrowserProcessExited"}});
    return m_exited.remove(token);
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
    if (response == nullptr)
        return E_POINTER;
    record({{"call", "Environment.CreateWebResourceResponse"}, {"status", status}});
    const auto made =
        make_object<WebResourceResponse>(content, status, wide_argument(reason), wide_argument(headers));
    *response = made.Get();
    (*response)->AddRef();
    return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
    return hand_out(L"1.0.0.0 (test double)", version);
}

} // namespace webview2_double
