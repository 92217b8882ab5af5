// Failure codes of system calls as text for the start-failure description.
#pragma once

#include <windows.h>

#include <string>

namespace quillmark::shell::webview2 {

// The calling thread's last error: "error 1407".
std::string last_error_text();

// "HRESULT 0x80004005".
std::string hresult_text(HRESULT result);

} // namespace quillmark::shell::webview2
