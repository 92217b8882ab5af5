#include "web_view_host.h"

#include "../content_policy.h"
#include "../shell_script.h"
#include "co_task_string.h"
#include "page_origin.h"
#include "utf16.h"
#include "web_view_handlers.h"
#include "win32_error.h"

namespace quillmark::shell::webview2 {

namespace {

using Microsoft::WRL::ComPtr;

// The page talks to the shell through the web view's message channel alone, which needs no connection.
constexpr std::string_view ipc_source = "'none'";

// `object` as the interface `id`, or null when it does not offer it.
template <typename Interface> ComPtr<Interface> query(IUnknown* object, const IID& id) {
    ComPtr<Interface> found;
    if (FAILED(object->QueryInterface(id, reinterpret_cast<void**>(found.ReleaseAndGetAddressOf()))))
        found.Reset();
    return found;
}

Expected<Unit, std::string> check(HRESULT result, std::string_view step) {
    if (FAILED(result))
        return Unexpected{std::string(step) + " failed (" + hresult_text(result) + ")"};
    return Unit{};
}

std::wstring wide_text(std::string_view text) {
    return win32::wide_from_utf8(text).value_or(L"");
}

} // namespace

WebViewHost::WebViewHost(const ShellConfig& config, SetupWindow& window, PageMessenger& messenger,
                         ScriptBridge& bridge)
    : m_config(config), m_window(window), m_messenger(messenger), m_bridge(bridge),
      m_server(config.assets,
               page_content_policy(config.content_policy, shell_script_hash_source(), ipc_source)) {}

void WebViewHost::create(ComPtr<ICoreWebView2Environment> environment, Failure failed) {
    m_environment = std::move(environment);
    m_failed = std::move(failed);
    HRESULT result = m_environment->CreateCoreWebView2Controller(
        m_window.handle(),
        ControllerCompleted::make([this](HRESULT created, ICoreWebView2Controller* controller) {
            return adopt(created, controller);
        }).Get());
    if (FAILED(result))
        fail("the web view could not be created (" + hresult_text(result) + ")");
}

HRESULT WebViewHost::adopt(HRESULT created, ICoreWebView2Controller* controller) {
    if (FAILED(created) || !controller) {
        fail("the web view could not be created (" + hresult_text(FAILED(created) ? created : E_POINTER) +
             ")");
        return S_OK;
    }
    m_controller = controller;
    if (auto ready = set_up(); !ready)
        fail("the web view could not be set up: " + ready.error());
    return S_OK;
}

Expected<Unit, std::string> WebViewHost::set_up() {
    if (auto got = check(m_controller->get_CoreWebView2(&m_web_view), "get_CoreWebView2"); !got)
        return got;
    // The window's own colour shows until the page paints; files dropped on the window never replace the
    // page.
    if (auto coloured = query<ICoreWebView2Controller2>(m_controller.Get(), IID_ICoreWebView2Controller2)) {
        const Rgba& colour = m_config.window.background;
        coloured->put_DefaultBackgroundColor({colour.alpha, colour.red, colour.green, colour.blue});
    }
    if (auto droppable = query<ICoreWebView2Controller4>(m_controller.Get(), IID_ICoreWebView2Controller4))
        droppable->put_AllowExternalDrop(FALSE);
    for (auto step : {&WebViewHost::apply_settings, &WebViewHost::guard_origin, &WebViewHost::serve_page}) {
        if (auto done = (this->*step)(); !done)
            return done;
    }
    fit_to_window();
    m_controller->put_IsVisible(TRUE);
    take_focus();
    m_messenger.attach(m_web_view);

    // The page opens once the bridge is in place for every document the web view creates.
    const std::wstring script = wide_text(shell_script());
    return check(m_web_view->AddScriptToExecuteOnDocumentCreated(
                     script.c_str(), ScriptAdded::make([this](HRESULT added, LPCWSTR) {
                                         open_start_page(added);
                                         return S_OK;
                                     }).Get()),
                 "AddScriptToExecuteOnDocumentCreated");
}

Expected<Unit, std::string> WebViewHost::apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (auto got = check(m_web_view->get_Settings(&settings), "get_Settings"); !got)
        return got;
    for (auto [result, step] :
         {std::pair{settings->put_AreDevToolsEnabled(FALSE), "put_AreDevToolsEnabled"},
          std::pair{settings->put_IsZoomControlEnabled(FALSE), "put_IsZoomControlEnabled"},
          std::pair{settings->put_IsStatusBarEnabled(FALSE), "put_IsStatusBarEnabled"}}) {
        if (auto applied = check(result, step); !applied)
            return applied;
    }
    // Reload, print, find and the developer-tools keys do nothing.
    if (auto keys = query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3))
        return check(keys->put_AreBrowserAcceleratorKeysEnabled(FALSE),
                     "put_AreBrowserAcceleratorKeysEnabled");
    return Unit{};
}

Expected<Unit, std::string> WebViewHost::guard_origin() {
    EventRegistrationToken token{};
    auto navigating = NavigationStarting::make([](ICoreWebView2*,
                                                  ICoreWebView2NavigationStartingEventArgs* args) {
        CoTaskString address;
        if (FAILED(args->get_Uri(address.out())) || !is_page_address(win32::utf8_from_wide(address.view())))
            return args->put_Cancel(TRUE);
        return S_OK;
    });
    if (auto added =
            check(m_web_view->add_NavigationStarting(navigating.Get(), &token), "add_NavigationStarting");
        !added)
        return added;
    // Handled without a web view of its own: no window opens.
    auto new_window =
        NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return args->put_Handled(TRUE);
        });
    return check(m_web_view->add_NewWindowRequested(new_window.Get(), &token), "add_NewWindowRequested");
}

Expected<Unit, std::string> WebViewHost::serve_page() {
    EventRegistrationToken token{};
    const std::wstring filter = wide_text(page_address("/*"));
    if (auto added = check(
            m_web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
            "AddWebResourceRequestedFilter");
        !added)
        return added;
    auto requested =
        ResourceRequested::make([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return m_server.serve(m_environment.Get(), args);
        });
    if (auto added =
            check(m_web_view->add_WebResourceRequested(requested.Get(), &token), "add_WebResourceRequested");
        !added)
        return added;
    auto received = WebMessageReceived::make([this](ICoreWebView2*,
                                                    ICoreWebView2WebMessageReceivedEventArgs* args) {
        CoTaskString source;
        CoTaskString message;
        if (SUCCEEDED(args->get_Source(source.out())) && SUCCEEDED(args->get_WebMessageAsJson(message.out())))
            m_bridge.receive(win32::utf8_from_wide(source.view()), win32::utf8_from_wide(message.view()));
        return S_OK;
    });
    return check(m_web_view->add_WebMessageReceived(received.Get(), &token), "add_WebMessageReceived");
}

void WebViewHost::open_start_page(HRESULT script_added) {
    if (auto added = check(script_added, "AddScriptToExecuteOnDocumentCreated"); !added) {
        fail("the web view could not be set up: " + added.error());
        return;
    }
    const std::wstring start = wide_text(page_address(m_config.start_page));
    if (auto opened = check(m_web_view->Navigate(start.c_str()), "Navigate"); !opened)
        fail("the page could not be opened: " + opened.error());
}

void WebViewHost::fit_to_window() {
    if (m_controller)
        m_controller->put_Bounds(m_window.client_area());
}

void WebViewHost::take_focus() {
    if (m_controller)
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewHost::close() {
    if (m_controller)
        m_controller->Close();
}

void WebViewHost::fail(std::string why) {
    if (m_failed)
        m_failed(std::move(why));
}

} // namespace quillmark::shell::webview2
