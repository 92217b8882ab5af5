// Starts the staged installer through the elevation prompt (ShellExecuteExW, verb "runas") and waits for its
// end.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "handles.h"
#include "utf16.h"
#include "win32_seams.h"

namespace quillmark::win32 {

namespace {

// ---- System calls, one typed wrapper each -------------------------------------------------------------

// CoInitializeEx(null, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); the result is ignored: a thread
// that is already initialised goes on the same way.
void initialise_com() {
    (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
}

// ShellExecuteExW: 0 on success, else GetLastError().
DWORD shell_execute(SHELLEXECUTEINFOW& info) {
    return ::ShellExecuteExW(&info) ? 0 : ::GetLastError();
}

// WaitForSingleObject.
DWORD wait_for(HANDLE process, DWORD milliseconds) {
    return ::WaitForSingleObject(process, milliseconds);
}

// GetExitCodeProcess.
bool get_exit_code(HANDLE process, DWORD& code) {
    return ::GetExitCodeProcess(process, &code) != FALSE;
}

HANDLE as_handle(ProcessHandle process) {
    return reinterpret_cast<HANDLE>(process.value);
}

} // namespace

ElevatedStart Win32ElevatedRunner::start(std::u16string_view file, std::u16string_view parameters) const {
    std::wstring wide_file = wide(file);
    std::wstring wide_parameters = wide(parameters);
    const std::wstring verb = L"runas";

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC; // 0x140
    info.hwnd = nullptr;                                     // the prompt is owned by no window
    info.lpVerb = verb.c_str();
    info.lpFile = wide_file.c_str(); // unquoted
    info.lpParameters = wide_parameters.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_HIDE;

    initialise_com();
    if (DWORD error = shell_execute(info); error != 0)
        return {error, std::nullopt};
    if (!info.hProcess)
        return {0, std::nullopt};
    return {0, ProcessHandle{reinterpret_cast<std::uintptr_t>(info.hProcess)}};
}

WaitResult Win32ElevatedRunner::wait(ProcessHandle process, std::chrono::milliseconds timeout) const {
    switch (wait_for(as_handle(process), static_cast<DWORD>(timeout.count()))) {
    case WAIT_OBJECT_0:
        return WaitResult::Exited;
    case WAIT_TIMEOUT:
        return WaitResult::TimedOut;
    default:
        return WaitResult::Failed;
    }
}

std::optional<std::uint32_t> Win32ElevatedRunner::exit_code(ProcessHandle process) const {
    DWORD code = 0;
    if (!get_exit_code(as_handle(process), code))
        return std::nullopt;
    return static_cast<std::uint32_t>(code);
}

void Win32ElevatedRunner::close(ProcessHandle process) const {
    UniqueHandle owned(as_handle(process));
}

void Win32ElevatedRunner::sleep(std::chrono::milliseconds duration) const {
    ::Sleep(static_cast<DWORD>(duration.count()));
}

} // namespace quillmark::win32
