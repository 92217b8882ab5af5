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

std::string_view ending_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "it ran out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "it was ended";
    }
    return "it ended";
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
    webkit_web_view_load_uri(m_web_view, m_start_address.c_str());
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
    gtk_widget_grab_focus(GTK_WIDGET(m_web_view));
}

void SetupWindow::on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
    auto* window = static_cast<SetupWindow*>(self);
    if (window->m_page_restarts.allows_restart_after_failure(RestartBudget::Clock::now())) {
        // Loading the start page again starts a new web process for it.
        webkit_web_view_load_uri(web_view, window->m_start_address.c_str());
        return;
    }
    window->m_failure = "the page's web process ended three times within a minute; the last time " +
                        std::string(ending_of(reason));
    gtk_main_quit();
}

} // namespace quillmark::shell::gtk
