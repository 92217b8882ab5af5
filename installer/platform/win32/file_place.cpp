/*
 * Combines two queries on one handle: the volume serial number must be readable, but a file system
 * that cannot name its entries still gives a place, without a path.
 */
#include "file_place.h"

#include <algorithm>

namespace quillmark::win32 {

namespace {

// ---- System calls, one typed wrapper each -------------------------------------------------------------

// GetFileInformationByHandle.
bool file_information(HANDLE entry, BY_HANDLE_FILE_INFORMATION& information) {
    return ::GetFileInformationByHandle(entry, &information) != FALSE;
}

constexpr DWORD largest_name_buffer = 1 << 17; // the longest path Windows allows, in bytes, with room

bool names_nothing(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

} // namespace

Expected<FilePlace, OsError> place_of(HANDLE entry) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file_information(entry, information))
        return Unexpected{OsError{::GetLastError()}};
    FilePlace place{information.dwVolumeSerialNumber, std::nullopt};
    std::vector<std::byte> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
    while (!query_file_name(entry, buffer)) {
        DWORD error = ::GetLastError();
        if (names_nothing(error))
            return place;
        // The buffer doubles from 528 bytes to 135168, the first size past the limit; if even that
        // is too small, ERROR_MORE_DATA is returned as the failure.
        if (error != ERROR_MORE_DATA || buffer.size() >= largest_name_buffer)
            return Unexpected{OsError{error}};
        buffer.resize(buffer.size() * 2);
    }
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    // FileNameLength counts bytes, not characters, and the name has no terminator: 20 bytes make
    // 10 characters. The minimum keeps the read inside the buffer.
    std::size_t length =
        std::min<std::size_t>(name->FileNameLength, buffer.size() - offsetof(FILE_NAME_INFO, FileName));
    place.path = std::wstring(name->FileName, length / sizeof(wchar_t));
    return place;
}

} // namespace quillmark::win32
