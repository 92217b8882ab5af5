// Whether an open file holds exactly the bytes expected, read with the file's own sequential reads.
#pragma once

#include <windows.h>

#include <span>

#include "expected.h"
#include "machine.h"

namespace quillmark::win32 {

// Reads the whole file from its start, whatever its file pointer, and compares it with `expected`: equal in
// length and in every byte. A Windows error code when a read fails.
Expected<bool, OsError> file_holds_exactly(HANDLE file, std::span<const unsigned char> expected);

} // namespace quillmark::win32
