// Where an open file or folder lies, asked of the handle itself: the volume's serial number and, where the
// volume's file system tells it, the entry's path from the volume's root. Neither needs the volume to have a
// drive letter or a name with the mount manager, so both hold on RAM disks and other volumes without one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "machine.h"

namespace quillmark::win32 {

struct FilePlace {
    DWORD volume;
    // Missing where the file system does not name its entries (it answers 1 or 50).
    std::optional<std::wstring> path;
};

Expected<FilePlace, OsError> place_of(HANDLE entry);

// GetFileInformationByHandleEx(FileNameInfo) into `buffer`: the entry's path from its volume's root. The one
// system call of its own object file, so that a test build can link one that fails in its place.
bool query_file_name(HANDLE entry, std::vector<std::byte>& buffer);

} // namespace quillmark::win32
