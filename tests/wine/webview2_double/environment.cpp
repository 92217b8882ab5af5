#include "environment.h"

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

void Environment::use_browser(std::shared_ptr<Browser> browser) {
    m_browser = std::move(browser);
    m_browser->bind(ComPtr<Environment>(this));
}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    static int requests = 0;
    const int request = ++requests;
    const bool stalls = m_scenario.controller_stall.stalls(request);
    const bool gone = m_browser_failed || (m_browser && m_browser->failed());
    const bool shutting_down = m_browser && m_browser->shutting_down();
    record({{"call", "Environment.CreateCoreWebView2Controller"},
            {"parent_is_window", IsWindow(parent) != FALSE},
            {"parent", reinterpret_cast<std::uintptr_t>(parent)},
            {"browser_gone", gone},
            {"browser_shutting_down", shutting_down},
            {"process_id", m_browser ? nlohmann::json(m_browser->process_id()) : nlohmann::json()},
            {"stalls", stalls}});
    if (gone || shutting_down)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (handler == nullptr || !IsWindow(parent))
        return E_INVALIDARG;
    // A request after the browser has ended joins the one another environment runs on the folder meanwhile,
    // or starts one, unless another version's runs there: "When the first WebView2 instance is created for a
    // given user data folder, the browser process ... will be started" (Process model).
    if (!m_browser) {
        auto browser = Browser::running_on(m_data_folder);
        if (!browser)
            browser = Browser::start(m_data_folder, m_library, m_scenario.browser_exit_ms);
        if (!browser || browser->shutting_down())
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        use_browser(std::move(browser));
    }
    m_browser->request_started();
    const unsigned late_ms = m_scenario.controller_stall.answer_after_ms;
    if (stalls && late_ms == 0)
        return S_OK;
    const HRESULT fault = fails_now(m_scenario.controller_fault) ? m_scenario.controller_fault.hresult : S_OK;
    auto hand_over = [self = ComPtr<Environment>(this), request, parent, fault, browser = m_browser,
                      handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler)] {
        self->hand_over(request, parent, fault, browser, handler);
    };
    // A late answer comes as the browser then is: one that has gone since hands over no web view.
    if (stalls)
        run_later(hand_over, late_ms);
    else
        run_when_file_exists(hand_over, m_scenario.controller_held_until);
    return S_OK;
}

void Environment::hand_over(int request, HWND parent, HRESULT fault, std::shared_ptr<Browser> browser,
                            ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler) {
    if (FAILED(fault) || !browser->running()) {
        browser->request_completed(nullptr);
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
        make_object<Controller>(parent, web_view, m_scenario.background_delay_ms, browser);
    // One renderer may serve several web views of the browser: the new one hangs with its hung sibling.
    if (m_scenario.shared_renderer)
        if (const Controller* hung = browser->hung_controller()) {
            hung->web_view().share_hang_with(web_view);
            record({{"page", "renderer_shared"}, {"hung", true}});
        }
    browser->request_completed(controller.Get());
    ScenarioPlayer::of_process(m_scenario.steps)
        ->attach(ComPtr<Environment>(this), controller, web_view, m_scenario);
    const HRESULT outcome = handler->Invoke(S_OK, controller.Get());
    record({{"completed", "CreateCoreWebView2Controller"},
            {"request", request},
            {"process_id", browser->process_id()},
            {"handler_result", outcome}});
}

std::vector<ComPtr<Controller>> Environment::lose_browser() {
    m_browser_failed = true;
    return m_browser ? m_browser->fail() : std::vector<ComPtr<Controller>>{};
}

void Environment::browser_ended(const Browser* browser, ICoreWebView2BrowserProcessExitedEventArgs* args) {
    if (m_browser.get() == browser) {
        m_browser_failed = m_browser_failed || browser->failed();
        m_browser.reset();
    }
    m_exited.raise(static_cast<ICoreWebView2Environment*>(this), args);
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
