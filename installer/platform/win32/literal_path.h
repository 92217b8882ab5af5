// A path's two spellings: the Win32 one, whose rules trim a trailing dot or space and stop at MAX_PATH, and
// the
// \\?\ one, which the file system takes as it stands.
#pragma once

#include <optional>
#include <string>

namespace quillmark::win32 {

// "C:\a" -> "\\?\C:\a", "\\server\share" -> "\\?\UNC\server\share"; a path already in that form is kept.
std::wstring literal_path(std::wstring path);

// The reverse for a drive or network path ("\\?\C:\a" -> "C:\a"); nothing for any other \\?\ path.
std::optional<std::wstring> win32_form(const std::wstring& path);

} // namespace quillmark::win32
