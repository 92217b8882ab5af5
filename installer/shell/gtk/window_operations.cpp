#include "window_operations.h"

#include "grants.h"

namespace quillmark::shell::gtk {

namespace {

using json = nlohmann::json;

Expected<Unit, std::string> done() {
    return Unit{};
}

Expected<Unit, std::string> bad_arguments(std::string_view operation) {
    return Unexpected{"window operation " + std::string(operation) + " got unusable arguments"};
}

bool has(const json& args, const char* key, json::value_t type) {
    return args.is_object() && args.contains(key) && args[key].type() == type;
}

bool has_number(const json& args, const char* key) {
    return args.is_object() && args.contains(key) && args[key].is_number();
}

} // namespace

WindowOperations::WindowOperations(std::string_view label, GtkWindow* window, WebKitWebView* web_view,
                                   std::span<const Grant> grants)
    : m_label(label), m_window(window), m_web_view(web_view), m_grants(grants) {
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

Expected<Unit, std::string> WindowOperations::perform(std::string_view label, std::string_view operation,
                                                      const json& args) {
    if (label != m_label || !is_granted(m_grants, label, operation))
        return Unexpected{"window." + std::string(operation) + " is not allowed for window " +
                          std::string(label)};
    return carry_out(operation, args);
}

Expected<Unit, std::string> WindowOperations::begin_move() {
    if (!m_held_press)
        return Unexpected{std::string("the window can only be moved while the left button is held")};
    const GdkEventButton& press = m_held_press->button;
    gtk_window_begin_move_drag(m_window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
    gdk_event_free(m_held_press);
    m_held_press = nullptr;
    return done();
}

Expected<Unit, std::string> WindowOperations::carry_out(std::string_view operation, const json& args) {
    if (operation == "minimize") {
        gtk_window_iconify(m_window);
    } else if (operation == "close") {
        gtk_window_close(m_window);
    } else if (operation == "start_dragging") {
        return begin_move();
    } else if (operation == "maximize") {
        gtk_window_maximize(m_window);
    } else if (operation == "unmaximize") {
        gtk_window_unmaximize(m_window);
    } else if (operation == "show") {
        gtk_widget_show(GTK_WIDGET(m_window));
    } else if (operation == "hide") {
        gtk_widget_hide(GTK_WIDGET(m_window));
    } else if (operation == "set_focus") {
        gtk_window_present(m_window);
    } else if (operation == "set_size") {
        if (!has_number(args, "width") || !has_number(args, "height"))
            return bad_arguments(operation);
        gtk_window_resize(m_window, args["width"].get<int>(), args["height"].get<int>());
    } else if (operation == "set_position") {
        if (!has_number(args, "x") || !has_number(args, "y"))
            return bad_arguments(operation);
        gtk_window_move(m_window, args["x"].get<int>(), args["y"].get<int>());
    } else if (operation == "set_title") {
        if (!has(args, "title", json::value_t::string))
            return bad_arguments(operation);
        gtk_window_set_title(m_window, args["title"].get<std::string>().c_str());
    } else if (operation == "set_decorations") {
        if (!has(args, "decorated", json::value_t::boolean))
            return bad_arguments(operation);
        gtk_window_set_decorated(m_window, args["decorated"].get<bool>());
    } else if (operation == "set_always_on_top") {
        if (!has(args, "alwaysOnTop", json::value_t::boolean))
            return bad_arguments(operation);
        gtk_window_set_keep_above(m_window, args["alwaysOnTop"].get<bool>());
    } else if (operation == "set_zoom") {
        if (!has_number(args, "factor"))
            return bad_arguments(operation);
        webkit_web_view_set_zoom_level(m_web_view, args["factor"].get<double>());
    } else {
        return Unexpected{"window." + std::string(operation) + " is not an operation of this shell"};
    }
    return done();
}

} // namespace quillmark::shell::gtk
