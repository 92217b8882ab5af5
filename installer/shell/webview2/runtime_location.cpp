#include "runtime_location.h"

#include <windows.h>

#include <vector>

#include "known_folder.h"

namespace quillmark::shell::webview2 {

namespace {

constexpr const wchar_t* folder_override = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// The Evergreen runtime's client key; its "pv" value is the installed version.
constexpr const wchar_t* client_key =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Under Program Files (x86) for a machine-wide runtime, under local app data for a user's own.
constexpr const wchar_t* application_folder = L"\\Microsoft\\EdgeWebView\\Application\\";

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    std::vector<wchar_t> value(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
            return std::nullopt;
        if (length < value.size())
            return std::wstring(value.data(), length);
        value.resize(length);
    }
}

// A REG_SZ value; `flags` picks the registry view.
std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name, DWORD flags) {
    DWORD size = 0;
    if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ | flags, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ | flags, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text.data());
}

// The installed version in `root`; "" and "0.0.0.0" mean the runtime was removed.
std::optional<std::wstring> installed_version(HKEY root, DWORD flags) {
    auto version = registry_text(root, client_key, L"pv", flags);
    if (!version || version->empty() || *version == L"0.0.0.0")
        return std::nullopt;
    return version;
}

std::optional<RuntimeLocation> installed_runtime(HKEY root, DWORD flags, REFKNOWNFOLDERID base) {
    auto version = installed_version(root, flags);
    auto folder = version ? known_folder(base) : std::nullopt;
    if (!folder)
        return std::nullopt;
    return RuntimeLocation{*folder + application_folder + *version, RuntimeKind::installed};
}

} // namespace

std::optional<RuntimeLocation> find_runtime() {
    if (auto named = environment_variable(folder_override); named && !named->empty())
        return RuntimeLocation{*named, RuntimeKind::named_folder};
    if (auto machine = installed_runtime(HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY, FOLDERID_ProgramFilesX86))
        return machine;
    return installed_runtime(HKEY_CURRENT_USER, 0, FOLDERID_LocalAppData);
}

} // namespace quillmark::shell::webview2
