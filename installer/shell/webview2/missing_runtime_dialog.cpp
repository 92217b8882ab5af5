#include "missing_runtime_dialog.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

namespace quillmark::shell {

namespace {

// Three paragraphs, the text ending in a line feed; the link's text is its own address, Microsoft's download
// page of the runtime.
constexpr wchar_t dialog_text[] =
    L"Could not find the WebView2 Runtime.\n"
    L"\n"
    L"Make sure it is installed or download it from "
    L"<a href=\"https://go.microsoft.com/fwlink/p/?LinkId=2124703\">"
    L"https://go.microsoft.com/fwlink/p/?LinkId=2124703</a>\n"
    L"\n"
    L"You may have it installed on another user account, but it is not available for this one.\n";

// Opens a clicked link's address in the default browser; the dialog stays open.
HRESULT CALLBACK on_dialog_notification(HWND, UINT notification, WPARAM, LPARAM detail, LONG_PTR) {
    if (notification == TDN_HYPERLINK_CLICKED)
        ShellExecuteW(nullptr, nullptr, reinterpret_cast<PCWSTR>(detail), nullptr, nullptr, SW_SHOWNORMAL);
    return S_OK;
}

} // namespace

void show_missing_runtime_dialog() {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    // Escape and the close box dismiss it as OK does.
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = dialog_text;
    config.pfCallback = on_dialog_notification;
    TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

} // namespace quillmark::shell
