// The three reads that find the installed product: registry values, environment variables and whether a path
// exists.
#include <windows.h>

#include <vector>

#include "handles.h"
#include "utf16.h"
#include "win32_seams.h"

namespace quillmark::win32 {

namespace {

// RegGetValueW(HKEY_LOCAL_MACHINE, sub_key, value, RRF_RT_REG_SZ | view flag, no type, buffer, &size).
LSTATUS reg_get_string(DWORD view_flag, const std::wstring& sub_key, const std::wstring& value_name,
                       void* buffer, DWORD* size) {
    return ::RegGetValueW(HKEY_LOCAL_MACHINE, sub_key.c_str(), value_name.c_str(), RRF_RT_REG_SZ | view_flag,
                          nullptr, buffer, size);
}

// GetEnvironmentVariableW: the length copied (without NUL), the size needed (with NUL), or 0.
DWORD get_environment_variable(const std::wstring& name, wchar_t* buffer, DWORD size) {
    return ::GetEnvironmentVariableW(name.c_str(), buffer, size);
}

// CreateFileW for the entry's attributes only, folders included (FILE_FLAG_BACKUP_SEMANTICS), following
// links: a link whose target is missing does not open.
UniqueHandle open_following_links(const std::wstring& path) {
    return UniqueHandle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

} // namespace

std::uint32_t Win32Registry::read_string(RegistryView view, std::u16string_view sub_key,
                                         std::u16string_view value_name, std::span<char16_t> buffer) const {
    DWORD view_flag = view == RegistryView::Bits32 ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY;
    DWORD size = static_cast<DWORD>(buffer.size_bytes());
    return static_cast<std::uint32_t>(
        reg_get_string(view_flag, wide(sub_key), wide(value_name), buffer.data(), &size));
}

std::optional<std::u16string> Win32Environment::variable(std::u16string_view name) const {
    std::wstring key = wide(name);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD result = get_environment_variable(key, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (result == 0) {
            // 0 is both "unset" and "set to the empty text"; only the error code tells them apart.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return ::GetLastError() == ERROR_SUCCESS ? std::optional<std::u16string>(u"") : std::nullopt;
        }
        if (result < buffer.size())
            return units16(std::wstring_view(buffer.data(), result));
        // Too small: `result` is the size needed, terminator included. The value may grow meanwhile: loop.
        buffer.resize(result + 1);
    }
}

bool Win32PathProbe::exists(std::string_view path) const {
    auto wide_path = wide_from_utf8(path);
    return wide_path && open_following_links(*wide_path).valid();
}

} // namespace quillmark::win32
