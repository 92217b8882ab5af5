#include "literal_path.h"

#include <algorithm>

namespace quillmark::win32 {

namespace {

const std::wstring literal_prefix = L"\\\\?\\";
const std::wstring literal_network_prefix = L"\\\\?\\UNC\\";

} // namespace

std::wstring literal_path(std::wstring path) {
    if (path.starts_with(literal_prefix) || path.starts_with(L"\\\\.\\"))
        return path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        return literal_prefix + path;
    if (path.starts_with(L"\\\\"))
        return literal_network_prefix + path.substr(2);
    return path;
}

std::optional<std::wstring> win32_form(const std::wstring& path) {
    if (path.starts_with(literal_network_prefix))
        return L"\\\\" + path.substr(literal_network_prefix.size());
    std::size_t drive = literal_prefix.size();
    if (path.starts_with(literal_prefix) && path.size() > drive + 2 && path[drive + 1] == L':' &&
        path[drive + 2] == L'\\')
        return path.substr(drive);
    return std::nullopt;
}

} // namespace quillmark::win32
