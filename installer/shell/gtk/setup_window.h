// The one window of the shell: frameless, centred, of a fixed size, minimisable and closable but never
// resized or maximised by the user, painted in the page's background colour until the page paints, with its
// own icon.
#pragma once

#include <functional>
#include <span>
#include <utility>

#include <gtk/gtk.h>

#include "shell_config.h"

namespace quillmark::shell::gtk {

class SetupWindow {
public:
    // What the window tells its owner, on the main thread.
    struct Events {
        // The window is going (closed by the page or from outside), its content still there; the last call
        // the window makes.
        std::function<void()> destroyed;
    };

    // The window `config` describes, with the icon `icon_png` (none when empty or unreadable); show() puts it
    // on the screen.
    SetupWindow(const WindowConfig& config, std::span<const unsigned char> icon_png);
    SetupWindow(const SetupWindow&) = delete;
    SetupWindow& operator=(const SetupWindow&) = delete;

    GtkWindow* handle() const { return m_window; }
    // Shows the window with its content, and raises it.
    void show();
    void set_events(Events events) { m_events = std::move(events); }

private:
    static void on_destroy(GtkWidget*, gpointer self);

    GtkWindow* m_window;
    Events m_events;
};

} // namespace quillmark::shell::gtk
