// The paths of the user's and the system's standard folders.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <optional>
#include <string>

namespace quillmark::shell::webview2 {

// SHGetKnownFolderPath; nothing when the folder cannot be found.
std::optional<std::wstring> known_folder(REFKNOWNFOLDERID folder);

} // namespace quillmark::shell::webview2
