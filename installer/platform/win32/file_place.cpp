#include "file_place.h"

#include <algorithm>

namespace quillmark::win32 {

namespace {

// ---- System calls, one typed wrapper each -------------------------------------------------------------

// GetVolumeInformationByHandleW: the serial number of the entry's volume, and nothing else (each further
// answer can cost a query of its own).
bool volume_serial(HANDLE entry, DWORD& serial) {
    return ::GetVolumeInformationByHandleW(entry, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) != FALSE;
}

constexpr DWORD largest_name_buffer = 1 << 17; // the longest path Windows allows, in bytes, with room

bool names_nothing(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

} // namespace

Expected<FilePlace, OsError> place_of(HANDLE entry) {
    DWORD serial = 0;
    if (!volume_serial(entry, serial))
        return Unexpected{OsError{::GetLastError()}};
    FilePlace place{serial, std::nullopt};
    std::vector<std::byte> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
    while (!query_file_name(entry, buffer)) {
        DWORD error = ::GetLastError();
        if (names_nothing(error))
            return place;
        if (error != ERROR_MORE_DATA || buffer.size() >= largest_name_buffer)
            return Unexpected{OsError{error}};
        buffer.resize(buffer.size() * 2);
    }
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    std::size_t length =
        std::min<std::size_t>(name->FileNameLength, buffer.size() - offsetof(FILE_NAME_INFO, FileName));
    place.path = std::wstring(name->FileName, length / sizeof(wchar_t));
    return place;
}

} // namespace quillmark::win32
