// The SHA-256 digest of an open file, taken with the system's hashing (BCrypt).
#pragma once

#include <windows.h>

#include "machine.h"

namespace quillmark::win32 {

// Reads the whole file from its start, whatever its file pointer; a Windows error code on failure.
Expected<Sha256Digest, OsError> sha256_of_file(HANDLE file);

} // namespace quillmark::win32
