// The inner installer of bench/windows_install: it installs nothing and ends with 0, at once, or after
// QUILLMARK_BENCH_INSTALLER_HOLD_MS milliseconds when that variable is set (so that the memory of the program
// that started it can be read while it runs). The bench pads it to a real installer's size.
#include <windows.h>

#include <cwchar>

int main() {
    wchar_t hold[16];
    const DWORD length = GetEnvironmentVariableW(L"QUILLMARK_BENCH_INSTALLER_HOLD_MS", hold, 16);
    if (length > 0 && length < 16)
        Sleep(static_cast<DWORD>(std::wcstoul(hold, nullptr, 10)));
    return 0;
}
