#include "setup_window.h"

#include <utility>

#include "dpi.h"
#include "text_scale.h"
#include "ui_thread.h"
#include "utf16.h"
#include "win32_error.h"

namespace quillmark::shell::webview2 {

namespace {

constexpr const wchar_t* class_name = L"QuillmarkSetupWindow";
// The icon group of the program's resources that holds the window's and the taskbar's icon.
constexpr WORD icon_group = 32512;

// No frame or caption; the system menu and the minimise box keep minimising and closing from the taskbar.
constexpr DWORD window_style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD window_ex_style = WS_EX_APPWINDOW;

HINSTANCE program_instance() {
    return ::GetModuleHandleW(nullptr);
}

// The system's large-icon size, each side taken as 32 when the system reports less than 1.
int icon_side(int metric) {
    const int side = ::GetSystemMetrics(metric);
    return side < 1 ? 32 : side;
}

HICON load_window_icon() {
    return static_cast<HICON>(::LoadImageW(program_instance(), MAKEINTRESOURCEW(icon_group), IMAGE_ICON,
                                           icon_side(SM_CXICON), icon_side(SM_CYICON), LR_DEFAULTCOLOR));
}

ScreenRect screen_rect(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// The work area of `monitor`; the primary monitor's when the system cannot say.
ScreenRect work_area(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info))
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
    return screen_rect(info.rcWork);
}

ScreenRect primary_work_area() {
    return work_area(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

// The work area of the monitor that `rect` mostly lies on, or of the nearest one.
ScreenRect work_area_near(const RECT& rect) {
    return work_area(::MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST));
}

bool is_sizing_border(LRESULT hit) {
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
    case HTTOP:
    case HTTOPLEFT:
    case HTTOPRIGHT:
    case HTBOTTOM:
    case HTBOTTOMLEFT:
    case HTBOTTOMRIGHT:
    case HTSIZE:
        return true;
    default:
        return false;
    }
}

} // namespace

Expected<std::unique_ptr<SetupWindow>, std::string> SetupWindow::create(const WindowConfig& config) {
    const Rgba& colour = config.background;
    UniqueBrush background(::CreateSolidBrush(RGB(colour.red, colour.green, colour.blue)));

    // The class brush paints the background colour before the page has painted anything. The icon comes once
    // the window is on screen (show_icon).
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_DROPSHADOW;
    window_class.lpfnWndProc = &SetupWindow::procedure;
    window_class.hInstance = program_instance();
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = background.get();
    window_class.lpszClassName = class_name;
    if (!::RegisterClassExW(&window_class))
        return Unexpected{"the window class could not be registered (" + last_error_text() + ")"};

    std::unique_ptr<SetupWindow> window(new SetupWindow(config, std::move(background)));
    const std::wstring title = win32::wide_from_utf8(config.title).value_or(L"");
    // Opens visible at its place: the system's DPI is the primary monitor's, which the window is on unless
    // the monitor's DPI has changed since the user signed in.
    const UINT dpi = system_dpi();
    const ScreenRect work = primary_work_area();
    const ScreenRect start =
        centred_in(window_size(window->m_dips, {dpi, window->m_text_percent}, work), work);
    HWND handle = ::CreateWindowExW(window_ex_style, class_name, title.c_str(), window_style | WS_VISIBLE,
                                    start.left, start.top, start.width(), start.height(), nullptr, nullptr,
                                    program_instance(), window.get());
    if (!handle)
        return Unexpected{"the window could not be created (" + last_error_text() + ")"};
    if (const UINT actual = window_dpi(handle); actual != dpi) {
        const ScreenRect again =
            centred_in(window_size(window->m_dips, {actual, window->m_text_percent}, work), work);
        window->place(actual, {again.left, again.top, again.right, again.bottom});
    }
    window->show_icon();
    ::SetForegroundWindow(handle);
    return window;
}

SetupWindow::SetupWindow(const WindowConfig& config, UniqueBrush background)
    : m_dips{config.width, config.height}, m_text_percent(user_text_scale_percent()),
      m_background(std::move(background)) {}

void SetupWindow::show_icon() {
    // Without its icon the window stays as it is, with the system's default one.
    m_icon.reset(load_window_icon());
    if (!m_icon)
        return;
    // The class's icon also gives the window its small icon, which the system takes from the same group; the
    // window's own icon is the taskbar's.
    ::SetClassLongPtrW(m_window, GCLP_HICON, reinterpret_cast<LONG_PTR>(m_icon.get()));
    ::SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon.get()));
}

SetupWindow::~SetupWindow() {
    if (m_window) {
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        ::DestroyWindow(m_window);
    }
    ::UnregisterClassW(class_name, program_instance());
}

RECT SetupWindow::client_area() const {
    RECT area{};
    ::GetClientRect(m_window, &area);
    return area;
}

double SetupWindow::rasterization_scale() const {
    return DisplayScale{window_dpi(m_window), m_text_percent}.rasterization();
}

void SetupWindow::place(UINT dpi, const RECT& at) {
    const ScreenRect work = work_area_near(at);
    const PixelSize size = window_size(m_dips, {dpi, m_text_percent}, work);
    const ScreenRect fitted =
        kept_inside({at.left, at.top, at.left + size.width, at.top + size.height}, work);
    RECT now{};
    ::GetWindowRect(m_window, &now);
    if (screen_rect(now) != fitted)
        ::SetWindowPos(m_window, nullptr, fitted.left, fitted.top, fitted.width(), fitted.height(),
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetupWindow::refit() {
    if (is_minimised())
        return;
    RECT now{};
    ::GetWindowRect(m_window, &now);
    place(window_dpi(m_window), now);
}

LRESULT CALLBACK SetupWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<SetupWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->m_window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<SetupWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle_message(message, wparam, lparam)
                : ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT SetupWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case UiThread::work_message:
        UiThread::run_posted(lparam);
        return 0;
    case WM_NCHITTEST: {
        // Never a sizing border: the window keeps its size.
        const LRESULT hit = ::DefWindowProcW(m_window, message, wparam, lparam);
        return is_sizing_border(hit) ? HTCLIENT : hit;
    }
    case WM_SYSCOMMAND: {
        const WPARAM command = wparam & 0xFFF0;
        if (command == SC_MAXIMIZE || command == SC_SIZE)
            return 0;
        break;
    }
    case WM_DPICHANGED:
        // Same size in device-independent pixels at the new DPI, where the system suggests, inside the new
        // monitor's work area.
        place(LOWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
        if (m_events.rescaled)
            m_events.rescaled();
        return 0;
    case WM_SETTINGCHANGE: {
        // The text size or the work area may have changed: Windows names neither reliably, so both are read
        // again.
        const int text_percent = user_text_scale_percent();
        const bool text_resized = std::exchange(m_text_percent, text_percent) != text_percent;
        refit();
        if (text_resized && m_events.rescaled)
            m_events.rescaled();
        break;
    }
    case WM_EXITSIZEMOVE:
        // A move has ended, perhaps on another monitor: the window goes back inside its work area.
        refit();
        break;
    case WM_SIZE:
        if (wparam == SIZE_MINIMIZED) {
            m_minimised = true;
            if (m_events.minimised)
                m_events.minimised(true);
            break;
        }
        if (m_events.resized)
            m_events.resized();
        if (std::exchange(m_minimised, false)) {
            // Settings changed while it was minimised are taken up now.
            refit();
            if (m_events.minimised)
                m_events.minimised(false);
        }
        break;
    case WM_MOVE:
        if (m_events.moved)
            m_events.moved();
        break;
    case WM_SETFOCUS:
        if (m_events.focused)
            m_events.focused();
        break;
    case WM_DESTROY:
        if (m_events.destroyed)
            m_events.destroyed();
        break;
    default:
        break;
    }
    return ::DefWindowProcW(m_window, message, wparam, lparam);
}

} // namespace quillmark::shell::webview2
