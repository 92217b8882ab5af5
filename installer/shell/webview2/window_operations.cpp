#include "window_operations.h"

#include "../grants.h"

namespace quillmark::shell::webview2 {

namespace {

// The logical left button, wherever the user has put it.
bool primary_button_held() {
    const int button = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (::GetAsyncKeyState(button) & 0x8000) != 0;
}

} // namespace

Expected<Unit, std::string> WindowOperations::perform(std::string_view label, std::string_view operation) {
    if (label != m_label || !is_granted(m_grants, label, operation))
        return Unexpected{"window." + std::string(operation) + " is not allowed for window " +
                          std::string(label)};
    if (operation == "minimize") {
        ::ShowWindow(m_window, SW_MINIMIZE);
    } else if (operation == "close") {
        ::DestroyWindow(m_window);
    } else if (operation == "start_dragging") {
        return begin_move();
    } else {
        return Unexpected{"window." + std::string(operation) + " is not an operation of this shell"};
    }
    return Unit{};
}

Expected<Unit, std::string> WindowOperations::begin_move() {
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
