#include "win32_error.h"

#include <cstdio>

namespace quillmark::shell::webview2 {

std::string last_error_text() {
    return "error " + std::to_string(::GetLastError());
}

std::string hresult_text(HRESULT result) {
    char text[] = "HRESULT 0x00000000";
    std::snprintf(text, sizeof text, "HRESULT 0x%08lX", static_cast<unsigned long>(result));
    return text;
}

} // namespace quillmark::shell::webview2
