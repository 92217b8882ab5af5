#include "setup_window.h"

#include <string>

#include "gobject_ptr.h"
#include "gtk_colour.h"

namespace quillmark::shell::gtk {

namespace {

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

} // namespace

SetupWindow::SetupWindow(const WindowConfig& config, std::span<const unsigned char> icon_png)
    : m_window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
    gtk_window_set_title(m_window, std::string(config.title).c_str());
    gtk_window_set_role(m_window, std::string(config.label).c_str());
    gtk_window_set_default_size(m_window, config.width, config.height);
    gtk_window_set_resizable(m_window, FALSE);
    gtk_window_set_decorated(m_window, FALSE);
    gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    paint_background(GTK_WIDGET(m_window), config.background);
    set_icon(m_window, icon_png);
    g_signal_connect(m_window, "realize", G_CALLBACK(limit_window_functions), nullptr);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
}

void SetupWindow::show() {
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
}

void SetupWindow::on_destroy(GtkWidget*, gpointer self) {
    auto& events = static_cast<SetupWindow*>(self)->m_events;
    if (events.destroyed)
        events.destroyed();
}

} // namespace quillmark::shell::gtk
