// Test program for the checks under Wine: stands in for the prefix's browser launcher (winebrowser.exe) and
// appends its command line, one per line, to the file named by QUILLMARK_OPENED_LOG.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t log_path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"QUILLMARK_OPENED_LOG", log_path, MAX_PATH))
        return 1;
    const wchar_t* command_line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, command_line, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return 1;
    char* line = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size)));
    WideCharToMultiByte(CP_UTF8, 0, command_line, -1, line, size, nullptr, nullptr);
    line[size - 1] = '\n';
    HANDLE log = CreateFileW(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(log, line, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(log);
    return 0;
}
