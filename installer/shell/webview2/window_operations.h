// The operations the page may ask of its window, each carried out only when the grants allow it.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>

#include "../../src/expected.h"
#include "../shell_config.h"
#include "ui_thread.h"

namespace quillmark::shell::webview2 {

class WindowOperations {
public:
    WindowOperations(std::string_view label, HWND window, const UiThread& ui, std::span<const Grant> grants)
        : m_label(label), m_window(window), m_ui(ui), m_grants(grants) {}

    // Checks `operation` on the window `label` against the grants and, when granted, carries it out:
    // minimise, close (which ends the process) or a move of the window while the left button is held.
    Expected<Unit, std::string> perform(std::string_view label, std::string_view operation);

private:
    Expected<Unit, std::string> begin_move();

    std::string m_label;
    HWND m_window;
    const UiThread& m_ui;
    std::span<const Grant> m_grants;
};

} // namespace quillmark::shell::webview2
