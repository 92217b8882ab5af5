// Reading a process's exit code, shared by the tool runner and the elevated runner.
#pragma once

#include <windows.h>

#include <optional>

namespace quillmark::win32 {

// GetExitCodeProcess: the exit code, or nothing when it cannot be read.
inline std::optional<DWORD> process_exit_code(HANDLE process) {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code))
        return std::nullopt;
    return code;
}

} // namespace quillmark::win32
