// The page's window operations on the GTK window: minimise, close, and a move that starts from the
// left-button press the page saw.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "window_controls.h"

namespace quillmark::shell::gtk {

class WindowOperations final : public WindowControls {
public:
    // Follows the presses on `web_view`, the content of `window`.
    WindowOperations(GtkWindow* window, WebKitWebView* web_view);
    WindowOperations(const WindowOperations&) = delete;
    WindowOperations& operator=(const WindowOperations&) = delete;
    ~WindowOperations();

    void minimise() override;
    void close() override;
    Expected<Unit, std::string> start_dragging() override;

private:
    static gboolean on_button_press(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEvent* event, gpointer self);

    GtkWindow* m_window;
    WebKitWebView* m_web_view;
    // The last left-button press on the web view while the button is still down; a move starts from it.
    GdkEvent* m_held_press = nullptr;
};

} // namespace quillmark::shell::gtk
