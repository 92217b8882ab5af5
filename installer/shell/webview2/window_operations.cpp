#include "window_operations.h"

namespace quillmark::shell::webview2 {

namespace {

// The logical left button, wherever the user has put it.
bool primary_button_held() {
    const int button = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (::GetAsyncKeyState(button) & 0x8000) != 0;
}

} // namespace

void WindowOperations::minimise() {
    ::ShowWindow(m_window, SW_MINIMIZE);
}

void WindowOperations::close() {
    ::DestroyWindow(m_window);
}

Expected<Unit, std::string> WindowOperations::start_dragging() {
    if (!primary_button_held())
        return Unexpected{std::string("the window can only be moved while the left button is held")};
    // The system's move loop runs until the button is released; it starts after the page has its answer.
    m_ui.post([window = m_window] {
        if (!primary_button_held())
            return;
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ::ReleaseCapture();
        ::SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    });
    return Unit{};
}

} // namespace quillmark::shell::webview2
