#include "environment.h"

#include "controller.h"
#include "scenario_player.h"
#include "ui_queue.h"
#include "web_resource.h"
#include "wide_text.h"

namespace webview2_double {

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    record({{"call", "Environment.CreateCoreWebView2Controller"},
            {"parent_is_window", IsWindow(parent) != FALSE}});
    if (handler == nullptr || !IsWindow(parent))
        return E_INVALIDARG;
    run_when_file_exists(
        [self = ComPtr<Environment>(this), parent,
         handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler)] {
            const auto web_view = make_object<WebView>();
            const auto player = std::make_shared<ScenarioPlayer>(self->m_steps, web_view);
            web_view->on_navigate([player](std::wstring uri) { player->navigated(uri); });
            const auto controller = make_object<Controller>(parent, web_view);
            const HRESULT outcome = handler->Invoke(S_OK, controller.Get());
            record({{"completed", "CreateCoreWebView2Controller"}, {"handler_result", outcome}});
        },
        m_controller_held_until);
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
