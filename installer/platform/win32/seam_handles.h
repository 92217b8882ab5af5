// The seams' opaque handles (installer/src/machine.h) as the Win32 HANDLEs they carry, and back.
#pragma once

#include <windows.h>

#include <cstdint>

#include "machine.h"

namespace quillmark::win32 {

inline HANDLE as_handle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file.value);
}

inline HANDLE as_handle(ProcessHandle process) {
    return reinterpret_cast<HANDLE>(process.value);
}

inline FileHandle file_handle_of(HANDLE handle) {
    return FileHandle{reinterpret_cast<std::uintptr_t>(handle)};
}

inline ProcessHandle process_handle_of(HANDLE handle) {
    return ProcessHandle{reinterpret_cast<std::uintptr_t>(handle)};
}

} // namespace quillmark::win32
