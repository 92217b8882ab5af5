#include "utf16.h"

#include "text.h"

namespace quillmark::win32 {

std::wstring wide(std::u16string_view units) {
    return std::wstring(units.begin(), units.end());
}

std::u16string units16(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

std::optional<std::wstring> wide_from_utf8(std::string_view text) {
    auto units = utf8_to_utf16(text);
    if (!units)
        return std::nullopt;
    return wide(*units);
}

std::string utf8_from_wide(std::wstring_view text) {
    return utf16_to_utf8_lossy(units16(text));
}

} // namespace quillmark::win32
