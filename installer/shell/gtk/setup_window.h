// The one window of the shell: a frameless GTK window whose whole content is the web view on the page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app.h"
#include "gobject_ptr.h"
#include "install_watch.h"
#include "page_recovery.h"
#include "page_router.h"
#include "script_bridge.h"
#include "window_operations.h"

namespace quillmark::shell::gtk {

class SetupWindow {
public:
    // Creates the window from `config`, wires the page's requests to `handler` and loads the start page. The
    // event loop ends when the window is destroyed, or when the page cannot be brought back after its web
    // process has ended (see failure()).
    SetupWindow(const ShellConfig& config, const AppCommandHandler& handler, InstallWatch& install_watch);
    SetupWindow(const SetupWindow&) = delete;
    SetupWindow& operator=(const SetupWindow&) = delete;

    WebKitWebView* web_view() const { return m_web_view; }

    // Why the window gave up, once the event loop has ended because the page could not be brought back.
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    struct TimedBound {
        SetupWindow* window;
        PageRecovery::Bound bound;
    };

    // Does what the recovery policy asks. The web process ended (crashed, ran out of memory or was ended):
    // the page is loaded afresh in the same web view, and what the backend does meanwhile (an install) goes
    // on and reaches the new page. Once the policy gives up, the event loop ends with a failure.
    void perform(const PageRecovery::Actions& actions);
    void perform(const PageRecovery::Action& action);
    static gboolean on_bound_ended(gpointer timed);
    static void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView* web_view, WebKitLoadEvent event, gchar* uri, GError* error,
                                   gpointer self);

    GtkWindow* m_window;
    WebKitWebView* m_web_view;
    GObjectPtr<WebKitUserContentManager> m_content;
    std::optional<WindowOperations> m_operations;
    std::optional<PageRouter> m_router;
    std::optional<ScriptBridge> m_bridge;
    std::string m_start_address;
    PageRecovery m_recovery;
    // The loads started, and whether the last one failed.
    std::uint64_t m_loads = 0;
    bool m_load_failed = false;
    std::optional<std::string> m_failure;
};

} // namespace quillmark::shell::gtk
