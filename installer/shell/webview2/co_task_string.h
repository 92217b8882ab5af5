// Owner of a string that a COM call hands out in memory from CoTaskMemAlloc.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <string_view>

namespace quillmark::shell::webview2 {

class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { ::CoTaskMemFree(m_text); }

    // Where the call writes the string; call once.
    LPWSTR* out() { return &m_text; }
    std::wstring_view view() const { return m_text ? std::wstring_view(m_text) : std::wstring_view(); }

private:
    LPWSTR m_text = nullptr;
};

} // namespace quillmark::shell::webview2
