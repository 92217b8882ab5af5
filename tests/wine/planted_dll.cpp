// Test DLL for the checks under Wine: stands for a DLL planted beside a program under a system library's
// name. Whenever a process loads it, it leaves an empty file beside itself, named after itself with ".ran"
// added, so the check sees that its code ran inside that process. It exports nothing: a process that binds
// to it fails to start, and the loader's trace names it.
#include <windows.h>

#include <memory>

namespace {

using UniqueFile = std::unique_ptr<void, decltype(&::CloseHandle)>;

void leave_marker(HINSTANCE self) {
    wchar_t path[MAX_PATH + 4];
    const DWORD length = ::GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    ::lstrcpyW(path + length, L".ran");
    UniqueFile marker(
        ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
        &::CloseHandle);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        leave_marker(self);
    return TRUE;
}
