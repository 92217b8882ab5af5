// The smallest WebView2 host there can be, the yardstick of bench/windows_startup: it asks the SDK's loader
// library for an environment first thing, then shows a 780 x 520 window titled "Quillmark Setup" in the
// setup window's background colour and runs its message loop until the window is closed. It does nothing with
// the environment when it comes.
//
// Usage: minimal-webview2-host.exe WEBVIEW2LOADER.DLL
#include <windows.h>

#include <objbase.h>

#include <WebView2.h>

#include "com_callback.h"

namespace {

using EnvironmentCompleted =
    quillmark::shell::webview2::Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         HRESULT, ICoreWebView2Environment*>;
using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE loader = LoadLibraryW(command_line);
    auto create = loader ? reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
                               GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")))
                         : nullptr;
    if (!create)
        return 2;
    auto completed = EnvironmentCompleted::make([](HRESULT, ICoreWebView2Environment*) { return S_OK; });
    create(nullptr, nullptr, nullptr, completed.Get());

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hbrBackground = CreateSolidBrush(RGB(0xEE, 0xF2, 0xFA));
    window_class.lpszClassName = L"MinimalWebView2Host";
    RegisterClassW(&window_class);
    CreateWindowExW(WS_EX_APPWINDOW, window_class.lpszClassName, L"Quillmark Setup", WS_POPUP | WS_VISIBLE,
                    CW_USEDEFAULT, CW_USEDEFAULT, 780, 520, nullptr, nullptr, instance, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
