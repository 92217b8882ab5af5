#include "view_window.h"

namespace webview2_double {

namespace {

const wchar_t class_name[] = L"QuillmarkWebView2DoubleView";
// GWLP_USERDATA holds the colour plus one, so that zero means "transparent".
LONG_PTR stored(std::optional<COLORREF> colour) {
    return colour ? static_cast<LONG_PTR>(*colour) + 1 : 0;
}

LRESULT CALLBACK view_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (const LONG_PTR colour = GetWindowLongPtrW(window, GWLP_USERDATA); colour != 0) {
            HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(colour - 1));
            FillRect(dc, &paint.rcPaint, brush);
            DeleteObject(brush);
        }
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

HINSTANCE this_module() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&view_procedure), &self);
    return self;
}

} // namespace

ViewWindow::ViewWindow(HWND parent) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = view_procedure;
    window_class.hInstance = this_module();
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = class_name;
    RegisterClassW(&window_class);
    m_window = CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                               parent, nullptr, this_module(), nullptr);
    paint_with(RGB(0xFF, 0xFF, 0xFF));
}

ViewWindow::~ViewWindow() {
    if (m_window)
        DestroyWindow(m_window);
}

void ViewWindow::move(const RECT& bounds) {
    MoveWindow(m_window, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
               TRUE);
}

void ViewWindow::show(bool visible) {
    ShowWindow(m_window, visible ? SW_SHOWNA : SW_HIDE);
}

void ViewWindow::reparent(HWND parent) {
    SetParent(m_window, parent);
}

void ViewWindow::paint_with(std::optional<COLORREF> colour) {
    SetWindowLongPtrW(m_window, GWLP_USERDATA, stored(colour));
    InvalidateRect(m_window, nullptr, TRUE);
}

} // namespace webview2_double
