// UTF-16 for the Win32 calls: wide strings built from the core's UTF-8 and UTF-16 text
// (installer/src/text.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

// The same units as a wide string (NUL-terminated by std::wstring).
std::wstring wide(std::u16string_view units);
// The same units as the core's UTF-16 string.
std::u16string units16(std::wstring_view text);
// UTF-8 to a wide string; nothing when the text is not valid UTF-8.
std::optional<std::wstring> wide_from_utf8(std::string_view text);
// A wide string to UTF-8, every unpaired surrogate replaced by U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

} // namespace quillmark::win32
