#include "web_view_host.h"

#include <utility>

#include "content_policy.h"
#include "gtk_colour.h"
#include "page_scheme.h"
#include "shell_script.h"

namespace quillmark::shell::gtk {

namespace {

// The shell's IPC channel: the page reaches the backend through WebKit's script messages, never the network.
constexpr std::string_view ipc_source = "ipc:";

// The window shows the embedded page and nothing else: a navigation to any other address (a link, a script
// setting `location`, a dropped file or link) and every request for a new window are refused.
gboolean keep_the_page(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (is_page_address(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
            return FALSE;
    } else if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The one way a second view could come about (window.open() without an address reaches it with no navigation
// to decide on): the shell makes none.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

WebKitWebView* create_web_view(const ShellConfig& config, WebKitUserContentManager* content) {
    WebKitWebContext* context = webkit_web_context_get_default();
    serve_page_scheme(context, config.assets,
                      page_content_policy(config.content_policy, shell_script_hash_source(), ipc_source));
    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(keep_the_page), nullptr);
    g_signal_connect(web_view, "create", G_CALLBACK(refuse_new_view), nullptr);
    // The page is one small document whose animations paint quickly in software. Without accelerated
    // compositing the web process never loads a GL driver (on a machine without a GPU, its software
    // rasteriser), which is the largest part of its memory.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const GdkRGBA background = to_gdk(config.window.background);
    webkit_web_view_set_background_color(web_view, &background);
    // The window is exactly as large as the page: a fixed window takes its size from its content.
    gtk_widget_set_size_request(GTK_WIDGET(web_view), config.window.width, config.window.height);
    return web_view;
}

PageRecovery::Clock::time_point now() {
    return PageRecovery::Clock::now();
}

} // namespace

WebViewHost::WebViewHost(const ShellConfig& config, SetupWindow& window, PageMessenger& messenger,
                         Failure failed)
    : m_messenger(messenger), m_failed(std::move(failed)), m_start_address(page_address(config.start_page)),
      m_content(adopt(webkit_user_content_manager_new())),
      m_web_view(create_web_view(config, m_content.get())) {
    gtk_container_add(GTK_CONTAINER(window.handle()), GTK_WIDGET(m_web_view));
    g_signal_connect(m_web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_web_view, "load-failed", G_CALLBACK(on_load_failed), this);
}

void WebViewHost::open() {
    m_messenger.attach(m_web_view);
    // One web view serves every attempt: its environment is at hand at once.
    perform(m_recovery.start(now()));
    perform(m_recovery.environment_ready(now(), false));
}

// Once the policy has given up (or stopped), it asks for nothing more.
void WebViewHost::perform(const PageRecovery::Actions& actions) {
    for (const PageRecovery::Action& action : actions)
        perform(action);
}

// The one web view stays for every attempt; loading the start page again starts a new web process for it.
void WebViewHost::perform(const PageRecovery::Action& action) {
    using Action = PageRecovery::Action;
    switch (action.kind) {
    case Action::request_environment:
        perform(m_recovery.environment_ready(now(), false));
        break;
    case Action::make_web_view:
        perform(m_recovery.web_view_made(now(), action.attempt));
        break;
    case Action::adopt_web_view:
        open_start_page();
        break;
    case Action::reload:
        reload();
        break;
    case Action::close_web_views:
        webkit_web_view_stop_loading(m_web_view);
        break;
    case Action::start_bound:
        start_timer(action.bound, action.delay);
        break;
    case Action::give_up:
        m_failed(action.reason);
        break;
    // WebKitGTK reports no hang of its web process, and this window makes no second web view.
    case Action::discard_web_view:
    case Action::probe_page:
    case Action::hold_messages:
    case Action::release_messages:
        break;
    }
}

void WebViewHost::open_start_page() {
    m_recovery.page_opened(m_recovery.current_attempt());
    m_load_failed = false;
    webkit_web_view_load_uri(m_web_view, m_start_address.c_str());
}

// The policy has counted the navigation already.
void WebViewHost::reload() {
    m_load_failed = false;
    webkit_web_view_load_uri(m_web_view, m_start_address.c_str());
}

void WebViewHost::start_timer(PageRecovery::Bound bound, std::chrono::milliseconds delay) {
    struct Timed {
        WebViewHost* host;
        PageRecovery::Bound bound;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer timed) -> gboolean {
            const auto& [host, bound] = *static_cast<Timed*>(timed);
            host->perform(host->m_recovery.bound_ended(now(), bound));
            return G_SOURCE_REMOVE;
        },
        new Timed{this, bound}, [](gpointer timed) { delete static_cast<Timed*>(timed); });
}

void WebViewHost::take_focus() {
    gtk_widget_grab_focus(GTK_WIDGET(m_web_view));
}

void WebViewHost::close() {
    m_recovery.stop();
    m_messenger.detach();
}

// The page's document went with its web process.
void WebViewHost::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                            gpointer self) {
    auto* host = static_cast<WebViewHost*>(self);
    host->m_messenger.document_lost();
    host->perform(host->m_recovery.process_failed(now(), host->m_recovery.current_attempt(),
                                                  PageRecovery::Failure::render_exited));
}

// Each load is a navigation of the page's own (the window refuses every other address). A load that fails is
// left to the bound on the page's loading, since WebKitGTK also fails the load a web process's end
// interrupts. WebKit finishes every load, failed or not: one that failed before it committed leaves the
// page's document shown as it was, and one that failed after shows WebKit's error page, which holds no
// listener of the page's.
void WebViewHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* host = static_cast<WebViewHost*>(self);
    PageRecovery& recovery = host->m_recovery;
    if (event == WEBKIT_LOAD_STARTED) {
        host->m_load_failed = false;
        recovery.navigation_started(recovery.current_attempt(), ++host->m_loads, true);
        host->m_messenger.navigation_started();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        host->m_messenger.document_created();
    } else if (event == WEBKIT_LOAD_FINISHED) {
        PageRecovery::Actions actions;
        if (!host->m_load_failed)
            actions = recovery.navigation_completed(now(), recovery.current_attempt(), host->m_loads, true,
                                                    false, 0);
        host->m_messenger.navigation_completed(true);
        host->perform(actions);
    }
}

gboolean WebViewHost::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    static_cast<WebViewHost*>(self)->m_load_failed = true;
    return FALSE;
}

} // namespace quillmark::shell::gtk
