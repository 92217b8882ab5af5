#include "standin_root.h"

#include <cctype>
#include <cstdlib>

namespace quillmark::standin {

std::optional<std::string> setting(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::filesystem::path root_folder() {
    if (auto root = setting("QUILLMARK_STANDIN_ROOT"))
        return *root;
    return std::filesystem::path(setting("HOME").value_or("/tmp")) / ".local/share/quillmark-standin";
}

std::filesystem::path tools_folder() {
    if (auto tools = setting("QUILLMARK_STANDIN_TOOLS"))
        return *tools;
    return QUILLMARK_STANDIN_TOOLS_DIR;
}

std::filesystem::path host_path(std::string_view windows_path) {
    std::string relative;
    if (windows_path.size() >= 2 && windows_path[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(windows_path[0]))) {
        relative = static_cast<char>(std::toupper(static_cast<unsigned char>(windows_path[0])));
        windows_path.remove_prefix(2);
        if (!windows_path.empty() && windows_path[0] != '\\' && windows_path[0] != '/')
            relative += '/';
    }
    for (char c : windows_path)
        relative += c == '\\' ? '/' : c;
    while (!relative.empty() && relative.front() == '/')
        relative.erase(0, 1);
    return root_folder() / relative;
}

} // namespace quillmark::standin
