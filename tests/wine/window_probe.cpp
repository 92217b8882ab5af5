// Looks at the setup window from outside, as a user's desktop sees it, for tests/wine/window_checks.py.
//   window-probe inspect [timeout_ms]   waits for the top-level window titled "Quillmark Setup" and prints
//                                       its frame, icon, monitor and client pixels as one JSON line
//   window-probe close [timeout_ms]     sends that window WM_CLOSE, as the taskbar's Close does
//   window-probe minimise|restore [timeout_ms]
//                                       minimises or restores it, as its taskbar entry does
//   window-probe move [timeout_ms] X Y  moves its top-left corner to X, Y
//   window-probe drop [timeout_ms] X Y  moves it there as a user's drag ends there (then WM_EXITSIZEMOVE)
//   window-probe settings [timeout_ms]  tells it that a system setting has changed (WM_SETTINGCHANGE)
//   window-probe watch [timeout_ms] MS  looks at the centre of its client every 10 ms for MS ms and prints
//                                       every colour seen there
// Exits 1 (printing {"found":false}) when no such window appears in time. The probe is per-monitor DPI
// aware, so every figure is in physical pixels.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>

namespace {

const wchar_t setup_title[] = L"Quillmark Setup";

HWND wait_for_setup_window(DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        if (HWND window = FindWindowW(nullptr, setup_title))
            return window;
        if (GetTickCount64() >= deadline)
            return nullptr;
        Sleep(50);
    }
}

std::string rect_json(const RECT& rect) {
    char text[96];
    std::snprintf(text, sizeof text, "[%ld,%ld,%ld,%ld]", rect.left, rect.top, rect.right, rect.bottom);
    return text;
}

std::string narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text)
        out += (*text >= 0x20 && *text < 0x7F && *text != L'"' && *text != L'\\') ? static_cast<char>(*text)
                                                                                  : '?';
    return out;
}

// The colour bitmap's size of an icon, as "[w,h]", or null when there is none.
std::string icon_size(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info))
        return "null";
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    const LONG height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    char text[48];
    std::snprintf(text, sizeof text, "[%ld,%ld]", bitmap.bmWidth, height);
    return text;
}

std::string pixel_at(HDC dc, int x, int y) {
    const COLORREF colour = GetPixel(dc, x, y);
    if (colour == CLR_INVALID)
        return "null";
    char text[16];
    std::snprintf(text, sizeof text, "\"#%02X%02X%02X\"", GetRValue(colour), GetGValue(colour),
                  GetBValue(colour));
    return text;
}

struct ChildList {
    std::string json;
    HWND parent;
    // The window that has the keyboard focus of the window's thread: where Enter and Escape go.
    HWND focus;
};

BOOL CALLBACK add_child(HWND child, LPARAM list_address) {
    auto& list = *reinterpret_cast<ChildList*>(list_address);
    wchar_t class_name[128] = {};
    GetClassNameW(child, class_name, 128);
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, list.parent, reinterpret_cast<POINT*>(&rect), 2);
    if (!list.json.empty())
        list.json += ",";
    list.json += "{\"class\":\"" + narrow(class_name) + "\",\"rect\":" + rect_json(rect) +
                 ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false") +
                 ",\"focused\":" + (child == list.focus ? "true" : "false") + "}";
    return TRUE;
}

int inspect(HWND window) {
    wchar_t class_name[128] = {};
    GetClassNameW(window, class_name, 128);
    RECT window_rect{}, client{};
    GetWindowRect(window, &window_rect);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const UINT dpi = GetDpiForWindow(window);
    const auto big = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    const auto small_icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
    const auto class_icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    DWORD process = 0;
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, &process), &thread);
    ChildList children{"", window, thread.hwndFocus};
    EnumChildWindows(window, add_child, reinterpret_cast<LPARAM>(&children));

    // Not clipped to the window's own area: the pixels of the child windows (the web view) count too.
    HDC dc = GetDCEx(window, nullptr, DCX_CACHE);
    const int width = client.right, height = client.bottom;
    const std::string pixels = "{\"centre\":" + pixel_at(dc, width / 2, height / 2) +
                               ",\"top_left\":" + pixel_at(dc, 2, 2) +
                               ",\"bottom_right\":" + pixel_at(dc, width - 3, height - 3) + "}";
    ReleaseDC(window, dc);

    std::printf("{\"found\":true,\"class\":\"%s\",\"style\":%lu,\"ex_style\":%lu,\"visible\":%s,\"owner\":%s,"
                "\"window_rect\":%s,\"client_size\":[%ld,%ld],\"client_origin\":[%ld,%ld],\"monitor\":%s,"
                "\"work_area\":%s,\"dpi\":%u,\"large_icon_metric\":[%d,%d],\"icon_big\":%s,\"icon_small\":%s,"
                "\"class_icon\":%s,\"process_id\":%lu,\"children\":[%s],\"pixels\":%s}\n",
                narrow(class_name).c_str(), static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_EXSTYLE)),
                IsWindowVisible(window) ? "true" : "false", GetWindow(window, GW_OWNER) ? "true" : "false",
                rect_json(window_rect).c_str(), client.right, client.bottom, origin.x, origin.y,
                rect_json(monitor.rcMonitor).c_str(), rect_json(monitor.rcWork).c_str(), dpi,
                GetSystemMetricsForDpi(SM_CXICON, dpi), GetSystemMetricsForDpi(SM_CYICON, dpi),
                icon_size(big).c_str(), icon_size(small_icon).c_str(), icon_size(class_icon).c_str(), process,
                children.json.c_str(), pixels.c_str());
    return 0;
}

// Every colour the centre of the client shows over `duration_ms`, the web view's child windows included.
int watch(HWND window, DWORD duration_ms) {
    std::set<std::string> seen;
    const ULONGLONG end = GetTickCount64() + duration_ms;
    while (GetTickCount64() < end && IsWindow(window)) {
        RECT client{};
        GetClientRect(window, &client);
        HDC dc = GetDCEx(window, nullptr, DCX_CACHE);
        seen.insert(pixel_at(dc, client.right / 2, client.bottom / 2));
        ReleaseDC(window, dc);
        Sleep(10);
    }
    std::string colours;
    for (const std::string& colour : seen)
        colours += (colours.empty() ? "" : ",") + colour;
    std::printf("{\"found\":true,\"colours\":[%s]}\n", colours.c_str());
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    const DWORD timeout_ms = argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 10000;
    if (command != L"inspect" && command != L"close" && command != L"minimise" && command != L"restore" &&
        command != L"settings" && !((command == L"move" || command == L"drop") && argc > 4) &&
        !(command == L"watch" && argc > 3)) {
        std::fprintf(stderr, "usage: window-probe inspect|close|minimise|restore|settings [timeout_ms], "
                             "window-probe move|drop timeout_ms x y, window-probe watch timeout_ms ms\n");
        return 2;
    }
    HWND window = wait_for_setup_window(timeout_ms);
    if (window == nullptr) {
        std::printf("{\"found\":false}\n");
        return 1;
    }
    if (command == L"close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        std::printf("{\"found\":true,\"closed\":true}\n");
        return 0;
    }
    if (command == L"minimise" || command == L"restore") {
        SendMessageW(window, WM_SYSCOMMAND, command == L"minimise" ? SC_MINIMIZE : SC_RESTORE, 0);
        std::printf("{\"found\":true,\"iconic\":%s}\n", IsIconic(window) ? "true" : "false");
        return 0;
    }
    if (command == L"settings") {
        SendMessageW(window, WM_SETTINGCHANGE, 0, 0);
        std::printf("{\"found\":true,\"told\":true}\n");
        return 0;
    }
    if (command == L"move" || command == L"drop") {
        const int x = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
        const int y = static_cast<int>(std::wcstol(argv[4], nullptr, 10));
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The system's move loop ends with this message, wherever the user let go.
        if (command == L"drop")
            SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
        RECT rect{};
        GetWindowRect(window, &rect);
        std::printf("{\"found\":true,\"window_rect\":%s}\n", rect_json(rect).c_str());
        return 0;
    }
    if (command == L"watch")
        return watch(window, std::wcstoul(argv[3], nullptr, 10));
    return inspect(window);
}
