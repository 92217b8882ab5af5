#include "setup_window.h"

#include <string>

#include "content_policy.h"
#include "page_scheme.h"
#include "shell_script.h"

namespace quillmark::shell::gtk {

namespace {

// The shell's IPC channel: the page reaches the backend through WebKit's script messages, never the network.
constexpr std::string_view ipc_source = "ipc:";

GdkRGBA to_gdk(const Rgba& colour) {
    return {colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

void paint_background(GtkWidget* window, const Rgba& colour) {
    GdkRGBA rgba = to_gdk(colour);
    GCharPtr css_colour(gdk_rgba_to_string(&rgba));
    const std::string css = "window { background-color: " + std::string(css_colour.get()) + "; }";
    auto provider = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The icon stays unset when the PNG cannot be read.
void set_icon(GtkWindow* window, std::span<const unsigned char> png) {
    if (png.empty())
        return;
    auto loader = adopt(gdk_pixbuf_loader_new());
    const bool loaded = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr)
        gtk_window_set_icon(window, icon);
}

// What the window manager may offer: moving, minimising and closing; never resizing or maximising.
void limit_window_functions(GtkWidget* window, gpointer) {
    gdk_window_set_functions(gtk_widget_get_window(window),
                             static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
}

GtkWindow* create_window(const ShellConfig& config) {
    const WindowConfig& settings = config.window;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, std::string(settings.title).c_str());
    gtk_window_set_role(window, std::string(settings.label).c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    paint_background(widget, settings.background);
    set_icon(window, config.icon_png);
    g_signal_connect(widget, "realize", G_CALLBACK(limit_window_functions), nullptr);
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return window;
}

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

} // namespace

SetupWindow::SetupWindow(const ShellConfig& config, const AppCommandHandler& handler,
                         InstallWatch& install_watch)
    : m_window(create_window(config)), m_content(adopt(webkit_user_content_manager_new())),
      m_start_address(page_address(config.start_page)) {
    m_web_view = create_web_view(config, m_content.get());
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view));
    m_operations.emplace(m_window, m_web_view);
    m_router.emplace(config.window.label, config.grants, handler, install_watch, *m_operations);
    m_bridge.emplace(m_web_view, m_content.get(), *m_router);
    g_signal_connect(m_web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_web_view, "load-failed", G_CALLBACK(on_load_failed), this);
    // One web view serves every attempt: its environment is at hand at once.
    perform(m_recovery.start(PageRecovery::Clock::now()));
    perform(m_recovery.environment_ready(PageRecovery::Clock::now(), false));
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
    gtk_widget_grab_focus(GTK_WIDGET(m_web_view));
}

void SetupWindow::perform(const PageRecovery::Actions& actions) {
    for (const PageRecovery::Action& action : actions)
        perform(action);
}

// The one web view stays for every attempt; loading the start page again starts a new web process for it.
void SetupWindow::perform(const PageRecovery::Action& action) {
    using Action = PageRecovery::Action;
    const auto now = PageRecovery::Clock::now();
    switch (action.kind) {
    case Action::request_environment:
        perform(m_recovery.environment_ready(now, false));
        break;
    case Action::make_web_view:
        perform(m_recovery.web_view_made(now, action.attempt));
        break;
    case Action::adopt_web_view:
    case Action::reload:
        m_recovery.page_opened(m_recovery.current_attempt());
        m_load_failed = false;
        webkit_web_view_load_uri(m_web_view, m_start_address.c_str());
        break;
    case Action::close_web_views:
        webkit_web_view_stop_loading(m_web_view);
        break;
    case Action::start_bound:
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(action.delay.count()), on_bound_ended,
                           new TimedBound{this, action.bound},
                           [](gpointer timed) { delete static_cast<TimedBound*>(timed); });
        break;
    case Action::give_up:
        m_failure = action.reason;
        gtk_main_quit();
        break;
    // WebKitGTK reports no hang of its web process, and this window makes no second web view.
    case Action::discard_web_view:
    case Action::probe_page:
    case Action::hold_messages:
    case Action::release_messages:
        break;
    }
}

gboolean SetupWindow::on_bound_ended(gpointer timed) {
    const auto& [window, bound] = *static_cast<TimedBound*>(timed);
    window->perform(window->m_recovery.bound_ended(PageRecovery::Clock::now(), bound));
    return G_SOURCE_REMOVE;
}

void SetupWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                            gpointer self) {
    auto* window = static_cast<SetupWindow*>(self);
    window->perform(window->m_recovery.process_failed(PageRecovery::Clock::now(),
                                                      window->m_recovery.current_attempt(),
                                                      PageRecovery::Failure::render_exited));
}

// Each load is a navigation of the page's own (the window refuses every other address); a load that fails is
// left to the bound on the page's loading, since WebKitGTK also fails the load a web process's end
// interrupts.
void SetupWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<SetupWindow*>(self);
    PageRecovery& recovery = window->m_recovery;
    if (event == WEBKIT_LOAD_STARTED) {
        window->m_load_failed = false;
        recovery.navigation_started(recovery.current_attempt(), ++window->m_loads, true);
    } else if (event == WEBKIT_LOAD_FINISHED && !window->m_load_failed) {
        window->perform(recovery.navigation_completed(PageRecovery::Clock::now(), recovery.current_attempt(),
                                                      window->m_loads, true, false, 0));
    }
}

gboolean SetupWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
    static_cast<SetupWindow*>(self)->m_load_failed = true;
    return FALSE;
}

} // namespace quillmark::shell::gtk
