// The web view in the setup window: one WebKitWebView for the whole run, locked to the page's origin, serving
// the embedded page over the shell's scheme and following its documents for the page's messages, and brought
// back when its web process ends, as the recovery policy (page_recovery.h) decides: the page loads afresh in
// the same web view, and what the backend does meanwhile (an install) goes on and reaches the new page.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "page_messenger.h"
#include "page_recovery.h"
#include "setup_window.h"
#include "shell_config.h"

namespace quillmark::shell::gtk {

class WebViewHost {
public:
    using Failure = std::function<void(std::string)>;

    // Makes the web view as the whole content of `window`; the page opens with open(). `failed` gets a
    // description when the page cannot be brought back after its web process has ended.
    WebViewHost(const ShellConfig& config, SetupWindow& window, PageMessenger& messenger, Failure failed);
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // The web view exists from the start to the end of the run: every attempt of the policy uses it.
    WebKitWebView* web_view() const { return m_web_view; }

    // Opens the start page.
    void open();
    void take_focus();
    // Called as the window goes: nothing reaches the web view any more.
    void close();

private:
    // Does what the recovery policy asks.
    void perform(const PageRecovery::Actions& actions);
    void perform(const PageRecovery::Action& action);
    void open_start_page();
    void reload();
    // Hands `bound` back to the policy once `delay` has passed.
    void start_timer(PageRecovery::Bound bound, std::chrono::milliseconds delay);

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);

    PageMessenger& m_messenger;
    Failure m_failed;
    std::string m_start_address;
    PageRecovery m_recovery;
    GObjectPtr<WebKitUserContentManager> m_content;
    WebKitWebView* m_web_view;
    // The loads started, and whether the last one failed.
    std::uint64_t m_loads = 0;
    bool m_load_failed = false;
};

} // namespace quillmark::shell::gtk
