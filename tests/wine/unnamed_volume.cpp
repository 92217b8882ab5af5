// The name query of a file system that names no entry, as on RAM disks and other volumes that answer it with
// "Incorrect function" (1) or "not supported" (50): QUILLMARK_NAME_QUERY_ERROR gives the code, 1 when unset.
// Linked in place of the real query into quillmark-bridge-unnamed.exe.
#include <cwchar>

#include "file_place.h"

namespace quillmark::win32 {

bool query_file_name(HANDLE, std::vector<std::byte>&) {
    wchar_t value[16]{};
    DWORD length = ::GetEnvironmentVariableW(L"QUILLMARK_NAME_QUERY_ERROR", value, 16);
    ::SetLastError(length > 0 && length < 16 ? std::wcstoul(value, nullptr, 10) : ERROR_INVALID_FUNCTION);
    return false;
}

} // namespace quillmark::win32
