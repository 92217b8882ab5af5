// The web view in the setup window: created from the runtime's environment, locked to the page's origin,
// serving the embedded page and carrying its messages.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <string>

#include <wrl/client.h>

#include "../../src/expected.h"
#include "../shell_config.h"
#include "page_messenger.h"
#include "page_server.h"
#include "script_bridge.h"
#include "setup_window.h"

namespace quillmark::shell::webview2 {

class WebViewHost {
public:
    using Failure = std::function<void(std::string)>;

    WebViewHost(const ShellConfig& config, SetupWindow& window, PageMessenger& messenger,
                ScriptBridge& bridge);
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // Creates the web view in the window, sets it up and opens the start page; `failed` gets a description
    // when the web view cannot be created or set up. The web view answers from the message loop.
    void create(Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment, Failure failed);

    // Keeps the web view covering the window's client area.
    void fit_to_window();
    void take_focus();
    // Lets the runtime release the web view; called as the window goes.
    void close();

private:
    HRESULT adopt(HRESULT created, ICoreWebView2Controller* controller);
    Expected<Unit, std::string> set_up();
    Expected<Unit, std::string> apply_settings();
    Expected<Unit, std::string> guard_origin();
    Expected<Unit, std::string> serve_page();
    void open_start_page(HRESULT script_added);
    void fail(std::string why);

    const ShellConfig& m_config;
    SetupWindow& m_window;
    PageMessenger& m_messenger;
    ScriptBridge& m_bridge;
    PageServer m_server;
    Failure m_failed;
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> m_web_view;
};

} // namespace quillmark::shell::webview2
