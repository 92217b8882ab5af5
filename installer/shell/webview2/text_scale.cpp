#include "text_scale.h"

#include <windows.h>

#include <optional>

#include "../window_fit.h"

namespace quillmark::shell::webview2 {

namespace {

// The TextScaleFactor value under the user's accessibility settings, if there is one.
std::optional<unsigned long> stored_text_scale_factor() {
    DWORD factor = 0;
    DWORD size = sizeof factor;
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor",
                       RRF_RT_REG_DWORD, nullptr, &factor, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return factor;
}

} // namespace

int user_text_scale_percent() {
    return text_scale_percent(stored_text_scale_factor());
}

} // namespace quillmark::shell::webview2
