// Text conversions at the edge of the web view's interfaces: UTF-16 in and out, strings handed to the host in
// CoTaskMem memory (the caller frees them with CoTaskMemFree).
#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>
#include <string_view>

namespace webview2_double {

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
// A null argument reads as "".
inline std::wstring wide_argument(LPCWSTR text) {
    return text ? std::wstring(text) : std::wstring();
}
// A copy of `text` in CoTaskMem memory for an out parameter; E_POINTER for a null parameter.
HRESULT hand_out(std::wstring_view text, LPWSTR* out);
// The value of an environment variable, "" when it is unset.
std::wstring environment_text(const wchar_t* name);

} // namespace webview2_double
