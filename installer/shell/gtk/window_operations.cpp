#include "window_operations.h"

namespace quillmark::shell::gtk {

WindowOperations::WindowOperations(GtkWindow* window, WebKitWebView* web_view)
    : m_window(window), m_web_view(web_view) {
    g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(web_view, "button-release-event", G_CALLBACK(on_button_release), this);
}

WindowOperations::~WindowOperations() {
    g_signal_handlers_disconnect_by_data(m_web_view, this);
    if (m_held_press)
        gdk_event_free(m_held_press);
}

gboolean WindowOperations::on_button_press(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* operations = static_cast<WindowOperations*>(self);
    if (event->type == GDK_BUTTON_PRESS && event->button.button == GDK_BUTTON_PRIMARY) {
        if (operations->m_held_press)
            gdk_event_free(operations->m_held_press);
        operations->m_held_press = gdk_event_copy(event);
    }
    return FALSE;
}

gboolean WindowOperations::on_button_release(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* operations = static_cast<WindowOperations*>(self);
    if (event->button.button == GDK_BUTTON_PRIMARY && operations->m_held_press) {
        gdk_event_free(operations->m_held_press);
        operations->m_held_press = nullptr;
    }
    return FALSE;
}

void WindowOperations::minimise() {
    gtk_window_iconify(m_window);
}

void WindowOperations::close() {
    gtk_window_close(m_window);
}

Expected<Unit, std::string> WindowOperations::start_dragging() {
    if (!m_held_press)
        return Unexpected{std::string("the window can only be moved while the left button is held")};
    const GdkEventButton& press = m_held_press->button;
    gtk_window_begin_move_drag(m_window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
    gdk_event_free(m_held_press);
    m_held_press = nullptr;
    return Unit{};
}

} // namespace quillmark::shell::gtk
