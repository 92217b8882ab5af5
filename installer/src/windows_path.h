// Joining Windows paths, for UTF-8 text and for Windows' own UTF-16 (as char16_t or wchar_t) alike.
#pragma once

#include <string>
#include <string_view>

namespace quillmark {

namespace detail {

template <typename Char>
std::basic_string<Char> join_windows_path(std::basic_string_view<Char> folder,
                                          std::basic_string_view<Char> name) {
    auto is_letter = [](Char c) {
        return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
    };
    bool bare_drive = folder.size() == 2 && folder[1] == Char(':') && is_letter(folder[0]);
    bool ends_in_separator = !folder.empty() && (folder.back() == Char('\\') || folder.back() == Char('/'));
    std::basic_string<Char> joined(folder);
    if (!folder.empty() && !ends_in_separator && !bare_drive)
        joined += Char('\\');
    return joined.append(name);
}

} // namespace detail

// Joins a folder and a name the Windows way: a backslash between them unless the folder already ends in a
// separator or is a bare drive ("C:").
inline std::string join_windows_path(std::string_view folder, std::string_view name) {
    return detail::join_windows_path(folder, name);
}
inline std::u16string join_windows_path(std::u16string_view folder, std::u16string_view name) {
    return detail::join_windows_path(folder, name);
}
inline std::wstring join_windows_path(std::wstring_view folder, std::wstring_view name) {
    return detail::join_windows_path(folder, name);
}

} // namespace quillmark
