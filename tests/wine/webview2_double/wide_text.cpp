#include "wide_text.h"

#include "win32/utf16.h"

#include <algorithm>

namespace webview2_double {

std::string utf8(std::wstring_view text) {
    return quillmark::win32::utf8_from_wide(text);
}

std::wstring wide(std::string_view text) {
    return quillmark::win32::wide_from_utf8(text).value_or(std::wstring());
}

HRESULT hand_out(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr)
        return E_POINTER;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    *out = copy;
    return S_OK;
}

std::wstring environment_text(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

} // namespace webview2_double
