// The one window of the shell: a frameless GTK window whose whole content is the web view on the page.
#pragma once

#include <memory>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app.h"
#include "gobject_ptr.h"
#include "script_bridge.h"
#include "window_operations.h"

namespace quillmark::shell::gtk {

class SetupWindow {
public:
    // Creates the window from `config`, wires the page's requests to `handler` and loads the start page. The
    // event loop ends when the window is destroyed.
    SetupWindow(const ShellConfig& config, const AppCommandHandler& handler, AppHandle& app);
    SetupWindow(const SetupWindow&) = delete;
    SetupWindow& operator=(const SetupWindow&) = delete;

    WebKitWebView* web_view() const { return m_web_view; }

private:
    GtkWindow* m_window;
    WebKitWebView* m_web_view;
    GObjectPtr<WebKitUserContentManager> m_content;
    std::optional<WindowOperations> m_operations;
    std::optional<ScriptBridge> m_bridge;
};

} // namespace quillmark::shell::gtk
