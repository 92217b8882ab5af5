// The one window of the shell: frameless with the system's drop shadow, a fixed size in device-independent
// pixels grown by the user's text size on whatever monitor it is, as far as the monitor's work area allows,
// and always inside that work area; minimisable but never maximised or resized by the user, with its own
// taskbar entry.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "../../src/expected.h"
#include "../shell_config.h"
#include "../window_fit.h"
#include "handles.h"

namespace quillmark::shell::webview2 {

class SetupWindow {
public:
    // What the window tells its owner, always on the UI thread.
    struct Events {
        std::function<void()> resized;
        // The scale the page is to be rendered at has changed: the monitor's DPI or the user's text size.
        std::function<void()> rescaled;
        // The window has moved on the screen.
        std::function<void()> moved;
        // The window has been minimised (true) or restored from its taskbar entry (false).
        std::function<void(bool)> minimised;
        std::function<void()> focused;
        // The window is gone (closed by the page or from outside); the last call the window makes.
        std::function<void()> destroyed;
    };

    // The window `config` describes, shown centred on the primary monitor's work area.
    static Expected<std::unique_ptr<SetupWindow>, std::string> create(const WindowConfig& config);

    SetupWindow(const SetupWindow&) = delete;
    SetupWindow& operator=(const SetupWindow&) = delete;
    // Destroys the window without telling the owner.
    ~SetupWindow();

    HWND handle() const { return m_window; }
    RECT client_area() const;
    bool is_minimised() const { return ::IsIconic(m_window) != FALSE; }
    // What one CSS pixel of the page is on the screen: the monitor's scale times the user's text size.
    double rasterization_scale() const;
    // Takes the window and its taskbar entry off the screen; it stays closable.
    void hide() { ::ShowWindow(m_window, SW_HIDE); }
    void set_events(Events events) { m_events = std::move(events); }

private:
    using UniqueIcon = win32::Owned<HICON, ::DestroyIcon, static_cast<LONG_PTR>(0)>;
    using UniqueBrush = win32::Owned<HBRUSH, ::DeleteObject, static_cast<LONG_PTR>(0)>;

    SetupWindow(const WindowConfig& config, UniqueBrush background);

    // Gives the window and its taskbar entry the program's icon. Called once the window is on screen:
    // decoding the icon and handing it to the taskbar take longer than making the window.
    void show_icon();

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    // Sizes the window for `dpi` and the text size on the monitor `at` is on, with its top-left corner at
    // `at`'s as far as that monitor's work area allows.
    void place(UINT dpi, const RECT& at);
    // Fits the window again to its monitor, its DPI and the text size, from where it is now.
    void refit();

    PixelSize m_dips;
    int m_text_percent;
    UniqueIcon m_icon;
    UniqueBrush m_background;
    HWND m_window = nullptr;
    bool m_minimised = false;
    Events m_events;
};

} // namespace quillmark::shell::webview2
