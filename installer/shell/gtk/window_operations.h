// The operations the page may ask of its window, each carried out only when the grants allow it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "expected.h"
#include "shell_config.h"

namespace quillmark::shell::gtk {

class WindowOperations {
public:
    WindowOperations(std::string_view label, GtkWindow* window, WebKitWebView* web_view,
                     std::span<const Grant> grants);
    WindowOperations(const WindowOperations&) = delete;
    WindowOperations& operator=(const WindowOperations&) = delete;
    ~WindowOperations();

    // Checks `operation` on the window `label` against the grants and, when granted, carries it out.
    Expected<Unit, std::string> perform(std::string_view label, std::string_view operation,
                                        const nlohmann::json& args);

private:
    Expected<Unit, std::string> carry_out(std::string_view operation, const nlohmann::json& args);
    Expected<Unit, std::string> begin_move();

    static gboolean on_button_press(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_button_release(GtkWidget*, GdkEvent* event, gpointer self);

    std::string m_label;
    GtkWindow* m_window;
    WebKitWebView* m_web_view;
    std::span<const Grant> m_grants;
    // The last left-button press on the web view while the button is still down; a move starts from it.
    GdkEvent* m_held_press = nullptr;
};

} // namespace quillmark::shell::gtk
