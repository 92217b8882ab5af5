/*
 * Makes a single attempt and leaves the failure code in GetLastError, where place_of reads it.
 */
#include "file_place.h"

namespace quillmark::win32 {

bool query_file_name(HANDLE entry, std::vector<std::byte>& buffer) {
    return ::GetFileInformationByHandleEx(entry, FileNameInfo, buffer.data(),
                                          static_cast<DWORD>(buffer.size())) != FALSE;
}

} // namespace quillmark::win32
