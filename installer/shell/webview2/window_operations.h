// The page's window operations on the Win32 window: minimise, close (which ends the process) and a move of
// the window while the left button is held.
#pragma once

#include <windows.h>

#include "../window_controls.h"
#include "ui_thread.h"

namespace quillmark::shell::webview2 {

class WindowOperations final : public WindowControls {
public:
    WindowOperations(HWND window, const UiThread& ui) : m_window(window), m_ui(ui) {}

    void minimise() override;
    void close() override;
    Expected<Unit, std::string> start_dragging() override;

private:
    HWND m_window;
    const UiThread& m_ui;
};

} // namespace quillmark::shell::webview2
