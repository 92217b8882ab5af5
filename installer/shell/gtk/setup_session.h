// The setup window with its web view and everything that serves the page in it, for the rest of the process.
#pragma once

#include <webkit2/webkit2.h>

#include "app.h"
#include "install_watch.h"
#include "page_events.h"
#include "page_messenger.h"
#include "page_router.h"
#include "script_bridge.h"
#include "setup_window.h"
#include "web_view_host.h"
#include "window_operations.h"

namespace quillmark::shell::gtk {

class SetupSession {
public:
    // Opens the window on the start page. When the window is destroyed (closed by the page or from outside)
    // the event loop ends, whatever the web view is doing. `failed` gets a description if the page cannot be
    // brought back.
    SetupSession(const ShellConfig& config, const AppCommandHandler& handler, WebViewHost::Failure failed);
    SetupSession(const SetupSession&) = delete;
    SetupSession& operator=(const SetupSession&) = delete;

    // For the test host's hooks.
    WebKitWebView* web_view() const { return m_host.web_view(); }

private:
    // WebKitGTK keeps one web view for every attempt, so it exists before the window operations, which follow
    // its presses, and the bridge, which listens to its messages.
    SetupWindow m_window;
    PageMessenger m_messenger;
    PageEvents m_events;
    InstallWatch m_install_watch;
    WebViewHost m_host;
    WindowOperations m_operations;
    PageRouter m_router;
    ScriptBridge m_bridge;
};

} // namespace quillmark::shell::gtk
