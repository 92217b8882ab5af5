// The double's stand-in for the rendered page: a child window of the host's window that paints nothing but
// the controller's default background colour, so a look at the frame shows what the host set.
#pragma once

#include <windows.h>

#include <optional>

namespace webview2_double {

class ViewWindow {
public:
    explicit ViewWindow(HWND parent);
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;
    ~ViewWindow();

    HWND handle() const { return m_window; }
    void move(const RECT& bounds);
    void show(bool visible);
    void reparent(HWND parent);
    // Paints this colour, or lets the parent show through when there is none (a transparent background).
    void paint_with(std::optional<COLORREF> colour);

private:
    HWND m_window = nullptr;
};

} // namespace webview2_double
