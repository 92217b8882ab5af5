#include "dpi.h"

namespace quillmark::shell::webview2 {

namespace {

constexpr UINT standard_dpi = USER_DEFAULT_SCREEN_DPI;

// The user32 export `name` as a `Function`, or null on a system that lacks it. user32 is delay-loaded, so it
// may not be in the process yet: load it (from the system folder) rather than look it up.
template <typename Function> Function user32_function(const char* name) {
    HMODULE user32 = ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    FARPROC address = user32 ? ::GetProcAddress(user32, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

UINT screen_dpi() {
    HDC screen = ::GetDC(nullptr);
    if (!screen)
        return standard_dpi;
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : standard_dpi;
}

} // namespace

void declare_per_monitor_dpi_awareness() {
    using SetAwarenessContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (auto set_context = user32_function<SetAwarenessContext>("SetProcessDpiAwarenessContext");
        set_context && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
        return;
    ::SetProcessDPIAware();
}

UINT window_dpi(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    if (auto for_window = user32_function<DpiForWindow>("GetDpiForWindow")) {
        if (UINT dpi = for_window(window))
            return dpi;
    }
    return system_dpi();
}

UINT system_dpi() {
    using DpiForSystem = UINT(WINAPI*)();
    if (auto for_system = user32_function<DpiForSystem>("GetDpiForSystem"))
        return for_system();
    return screen_dpi();
}

} // namespace quillmark::shell::webview2
