#include "environment.h"

#include "controller.h"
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

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    record({{"call", "Environment.CreateCoreWebView2Controller"},
            {"parent_is_window", IsWindow(parent) != FALSE},
            {"parent", reinterpret_cast<std::uintptr_t>(parent)},
            {"browser_gone", m_browser_gone}});
    if (m_browser_gone)
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (handler == nullptr || !IsWindow(parent))
        return E_INVALIDARG;
    const HRESULT fault = fails_now(m_scenario.controller_fault) ? m_scenario.controller_fault.hresult : S_OK;
    run_when_file_exists(
        [self = ComPtr<Environment>(this), parent, fault,
         handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler)] {
            if (FAILED(fault)) {
                const HRESULT outcome = handler->Invoke(fault, nullptr);
                record({{"completed", "CreateCoreWebView2Controller"},
                        {"result", fault},
                        {"fails_in", "handler"},
                        {"handler_result", outcome}});
                return;
            }
            const auto web_view =
                make_object<WebView>(self->m_scenario.navigation_fault,
                                     self->m_scenario.script_added_after_ms, self->m_scenario.script_outcome);
            const auto controller =
                make_object<Controller>(parent, web_view, self->m_scenario.background_delay_ms);
            ScenarioPlayer::of_process(self->m_scenario.steps)
                ->attach(self, controller, web_view, self->m_scenario.navigation_ms);
            const HRESULT outcome = handler->Invoke(S_OK, controller.Get());
            record({{"completed", "CreateCoreWebView2Controller"}, {"handler_result", outcome}});
        },
        m_scenario.controller_held_until);
    return S_OK;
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
