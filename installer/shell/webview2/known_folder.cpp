#include "known_folder.h"

#include "co_task_string.h"

namespace quillmark::shell::webview2 {

std::optional<std::wstring> known_folder(REFKNOWNFOLDERID folder) {
    CoTaskString path;
    if (FAILED(::SHGetKnownFolderPath(folder, KF_FLAG_DEFAULT, nullptr, path.out())))
        return std::nullopt;
    return std::wstring(path.view());
}

} // namespace quillmark::shell::webview2
