// Where the web-view runtime is: a folder named by the documented override, or the installed Evergreen
// runtime.
#pragma once

#include <optional>
#include <string>

namespace quillmark::shell::webview2 {

// How the runtime's client library is told where its runtime came from.
enum class RuntimeKind : int { installed = 0, named_folder = 1 };

struct RuntimeLocation {
    std::wstring folder;
    RuntimeKind kind;
};

// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER when it is set and not empty; else the installed Evergreen runtime,
// machine-wide first, then the current user's; nothing when there is none.
std::optional<RuntimeLocation> find_runtime();

} // namespace quillmark::shell::webview2
