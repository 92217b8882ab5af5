#include "runtime_location.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <vector>

#include "handles.h"
#include "known_folder.h"
#include "wide_decimal.h"

namespace quillmark::shell::webview2 {

namespace {

// EdgeUpdate's application id of each channel, from the most stable to the least.
constexpr std::array<const wchar_t*, 4> channel_ids = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", // the WebView2 Runtime (stable)
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", // beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", // dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", // canary
};
constexpr std::wstring_view client_state_key = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr std::wstring_view policy_key = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";
// The oldest runtime the loader accepts.
constexpr std::array<long, 4> oldest_version = {86, 0, 616, 0};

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

void close_key(HKEY key) {
    ::RegCloseKey(key);
}
using UniqueKey = win32::Owned<HKEY, close_key, static_cast<LONG_PTR>(0)>;

// `key` under `root` opened for reading its values, seen in the registry view `view` (KEY_WOW64_32KEY, or 0
// for the program's own); nothing when it cannot be opened.
std::optional<UniqueKey> open_key(HKEY root, const std::wstring& key, REGSAM view) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    return UniqueKey(opened);
}

// A REG_SZ value of an open key (REG_EXPAND_SZ expanded; a REG_DWORD as its decimal digits). An empty `name`
// is the key's default value.
std::optional<std::wstring> value_text(HKEY key, const std::wstring& name) {
    // REG_EXPAND_SZ values come expanded, as REG_SZ.
    constexpr DWORD types = RRF_RT_REG_SZ | RRF_RT_REG_DWORD;
    DWORD type = 0;
    DWORD size = 0;
    if (::RegGetValueW(key, nullptr, name.c_str(), types, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type == REG_DWORD) {
        DWORD number = 0;
        size = sizeof number;
        if (::RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_DWORD, nullptr, &number, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return win32::wide_decimal(number);
    }
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(key, nullptr, name.c_str(), types, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text.data());
}

// This program's file and folder.
std::wstring own_path() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return std::wstring(path.data(), length);
        path.resize(path.size() * 2);
    }
}

std::wstring_view last_name(std::wstring_view path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.remove_suffix(1);
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

// Which policy values apply to this program: the key's default value, else the value named after the
// program's file, else (where the policy has it) the value "*" for every program.
enum class PolicyValues { own, own_or_any };

// A loader override: the environment variable when it is set and not empty, else the policy `policy`: in the
// machine's key, then the user's, the first of its values that is there (an empty one included, which
// overrides nothing). Empty or nothing when neither says anything.
std::optional<std::wstring> loader_override(const wchar_t* variable, std::wstring_view policy,
                                            PolicyValues values = PolicyValues::own_or_any) {
    if (auto value = environment_variable(variable); value && !value->empty())
        return value;
    const std::wstring key = std::wstring(policy_key) + std::wstring(policy);
    std::vector<std::wstring> names = {std::wstring(), std::wstring(last_name(own_path()))};
    if (values == PolicyValues::own_or_any)
        names.emplace_back(L"*");
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const auto opened = open_key(root, key, 0);
        if (!opened)
            continue;
        for (const std::wstring& name : names)
            if (auto value = value_text(opened->get(), name))
                return value->empty() ? std::nullopt : value;
    }
    return std::nullopt;
}

// A version folder's name as the loader reads it: up to four dot-separated numbers, each read as strtol
// reads it (leading blanks and a sign allowed, anything after the digits ignored, no digits read as 0), with
// missing numbers 0 and any after the fourth ignored. "current" reads as 0.0.0.0, "120.0.beta.1" as
// 120.0.0.1.
std::array<long, 4> loader_version(const std::wstring& name) {
    std::array<long, 4> parts{};
    std::size_t start = 0;
    for (long& part : parts) {
        if (start > name.size())
            break;
        const std::size_t dot = std::min(name.find(L'.', start), name.size());
        part = std::wcstol(name.substr(start, dot - start).c_str(), nullptr, 10);
        start = dot + 1;
    }
    return parts;
}

// The channels to search, in order: 0 stable, 1 beta, 2 dev, 3 canary.
std::vector<std::size_t> channel_search_order() {
    std::array<bool, 4> wanted = {true, true, true, true};
    if (auto listed = loader_override(L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels")) {
        // A comma-separated list of channel numbers; an entry that is not one counts as stable.
        wanted = {};
        std::wstring_view rest = *listed;
        for (;;) {
            const auto comma = rest.find(L',');
            std::wstring_view item = rest.substr(0, comma);
            while (!item.empty() && item.front() == L' ')
                item.remove_prefix(1);
            while (!item.empty() && item.back() == L' ')
                item.remove_suffix(1);
            const bool one_digit = item.size() == 1 && item[0] >= L'0' && item[0] <= L'3';
            wanted[one_digit ? static_cast<std::size_t>(item[0] - L'0') : 0] = true;
            if (comma == std::wstring_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    const auto least_stable_first = [](const wchar_t* variable, std::wstring_view policy) {
        return loader_override(variable, policy) == std::optional<std::wstring>(L"1");
    };
    const bool reversed =
        least_stable_first(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind") ||
        least_stable_first(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference");
    std::vector<std::size_t> order;
    for (std::size_t channel = 0; channel < wanted.size(); ++channel)
        if (wanted[channel])
            order.push_back(channel);
    if (reversed)
        std::reverse(order.begin(), order.end());
    return order;
}

// The version folder EdgeUpdate registered for `channel` in `root` (its 32-bit view), if its name is a
// version the loader accepts.
std::optional<std::wstring> registered_runtime(HKEY root, std::size_t channel) {
    const std::wstring key = std::wstring(client_state_key) + channel_ids[channel];
    const auto opened = open_key(root, key, KEY_WOW64_32KEY);
    auto folder = opened ? value_text(opened->get(), L"EBWebView") : std::nullopt;
    if (!folder)
        return std::nullopt;
    // The version is read from whatever follows the last backslash, as the loader reads it: a folder named
    // with a backslash at its end has an empty last name, too old a version, and the loader finds nothing,
    // while a slash at its end is only something after the version's digits.
    const auto separator = folder->rfind(L'\\');
    const std::wstring version = separator == std::wstring::npos ? *folder : folder->substr(separator + 1);
    if (loader_version(version) < oldest_version)
        return std::nullopt;
    if (::GetFileAttributesW(client_library_path(*folder).c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return folder;
}

// A drive's root and what follows ("C:\..."), or a network share ("\\server\...").
bool is_full_path(std::wstring_view path) {
    return (path.size() > 2 && path[1] == L':' && path[2] == L'\\') || path.starts_with(L"\\\\");
}

// A relative folder is taken from this program's folder.
std::wstring absolute_folder(const std::wstring& folder) {
    const bool absolute =
        (folder.size() > 1 && folder[1] == L':') || folder.starts_with(L"\\\\") || folder.starts_with(L"\\");
    if (absolute)
        return folder;
    const std::wstring program = own_path();
    return program.substr(0, program.size() - last_name(program).size()) + folder;
}

} // namespace

std::wstring client_library_path(const std::wstring& folder) {
    return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

std::optional<RuntimeLocation> find_runtime() {
    if (auto named = loader_override(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder"))
        return RuntimeLocation{absolute_folder(*named), RuntimeKind::named_folder};
    for (std::size_t channel : channel_search_order())
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            if (auto folder = registered_runtime(root, channel))
                return RuntimeLocation{*folder, RuntimeKind::installed};
    return std::nullopt;
}

std::optional<std::wstring> web_view_data_folder(std::wstring_view identifier) {
    if (auto named = loader_override(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", PolicyValues::own))
        return named;
    auto local = environment_variable(L"LOCALAPPDATA");
    if (!local || !is_full_path(*local))
        local = known_folder(FOLDERID_LocalAppData);
    if (!local)
        return std::nullopt;
    return *local + L"\\" + std::wstring(identifier) + L"\\EBWebView";
}

} // namespace quillmark::shell::webview2
