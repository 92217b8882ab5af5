// Starts the staged installer through the elevation prompt (ShellExecuteExW, verb "runas") and waits for its
// end.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "handles.h"
#include "literal_path.h"
#include "process_exit.h"
#include "seam_handles.h"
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

// ShellExecuteExW: nothing on success, else GetLastError(), which may be 0.
std::optional<DWORD> shell_execute(SHELLEXECUTEINFOW& info) {
    if (::ShellExecuteExW(&info))
        return std::nullopt;
    return ::GetLastError();
}

// GetShortPathNameW: the path with each name in its 8.3 form where the volume keeps one; empty on failure.
std::wstring short_path(const std::wstring& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return buffer.substr(0, length);
        buffer.resize(length);
    }
}

// WaitForSingleObject.
DWORD wait_for(HANDLE process, DWORD milliseconds) {
    return ::WaitForSingleObject(process, milliseconds);
}

// The path to start: as it is when the shell can take it, else its 8.3 form where that is short enough (the
// same entries, named otherwise), else as it is, and the start fails.
std::wstring path_to_start(const std::wstring& file) {
    if (file.size() < MAX_PATH)
        return file;
    auto shortened = win32_form(short_path(literal_path(file)));
    return shortened && shortened->size() < MAX_PATH ? *shortened : file;
}

} // namespace

// ShellExecuteExW starts a path, not an open file: `held` is not used here. The staging area holds that file
// shared for reading only, sealed, in a folder held with every folder above it, so the path names the checked
// file until the installer has ended.
ElevatedStart Win32ElevatedRunner::start(FileHandle, std::u16string_view file,
                                         std::u16string_view parameters) const {
    std::wstring wide_file = path_to_start(wide(file));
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
    if (auto error = shell_execute(info))
        return {*error, std::nullopt};
    if (!info.hProcess)
        return {std::nullopt, std::nullopt};
    return {std::nullopt, process_handle_of(info.hProcess)};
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
    if (auto code = process_exit_code(as_handle(process)))
        return static_cast<std::uint32_t>(*code);
    return std::nullopt;
}

void Win32ElevatedRunner::close(ProcessHandle process) const {
    UniqueHandle owned(as_handle(process));
}

void Win32ElevatedRunner::sleep(std::chrono::milliseconds duration) const {
    ::Sleep(static_cast<DWORD>(duration.count()));
}

} // namespace quillmark::win32
