// The setup window with its web view and everything that serves the page in it, for the rest of the process.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <string>

#include "../app.h"
#include "install_watch.h"
#include "page_events.h"
#include "page_messenger.h"
#include "page_router.h"
#include "script_bridge.h"
#include "setup_window.h"
#include "ui_thread.h"
#include "web_view_host.h"
#include "window_operations.h"

namespace quillmark::shell::webview2 {

class SetupSession {
public:
    // When `window` is destroyed (closed by the page or from outside) the process ends at once with status 0,
    // whatever the web view is doing: workers are not waited for, and an inner installer they started goes
    // on running on its own. `renew_environment` is called when the web view has to be made again from a
    // fresh environment (its browser process has gone); the environment reaches open() or refused() from the
    // message loop. `failed` gets a description if the web view cannot be made or brought back.
    SetupSession(const ShellConfig& config, std::unique_ptr<SetupWindow> window,
                 const AppCommandHandler& handler, WebViewHost::Renewal renew_environment,
                 WebViewHost::Failure failed);
    SetupSession(const SetupSession&) = delete;
    SetupSession& operator=(const SetupSession&) = delete;

    // Opens the page in the window, at start and with each fresh environment.
    void open(ICoreWebView2Environment* environment);
    // The runtime refused the environment: `why` tells it.
    void refused(HRESULT result, std::string why);
    // Takes the window off the screen for the last moments of the process (the missing-runtime dialog shows
    // instead); everything an install's worker uses stays as it is.
    void withdraw();

private:
    std::unique_ptr<SetupWindow> m_window;
    UiThread m_ui;
    PageMessenger m_messenger;
    PageEvents m_events;
    InstallWatch m_install_watch;
    WindowOperations m_operations;
    PageRouter m_router;
    ScriptBridge m_bridge;
    WebViewHost m_host;
};

} // namespace quillmark::shell::webview2
