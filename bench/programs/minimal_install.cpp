// The least a program can do to install: the yardstick of bench/windows_install. It embeds the same payload
// as the setup and imports what an install calls, waits for a line on standard input, then, on one thread of
// its own (as a windowed program must, to keep its message loop free), makes its folder in the temporary
// folder, writes the payload there straight from its read-only data, starts it with the elevation verb, waits
// for it and deletes it. It prints the wall-clock time of the request (the line read), of the moment before
// the start (where the setup says "permission"), of the start (where it says "installing") and of the end, as
// JSON lines.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

extern "C" const unsigned char quillmark_payload_begin[];
extern "C" const unsigned char quillmark_payload_end[];

namespace {

double unix_milliseconds() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<double>(ticks - 116444736000000000ULL) / 10000.0;
}

void mark(const char* name) {
    std::printf("{\"mark\":\"%s\",\"unix_ms\":%.3f}\n", name, unix_milliseconds());
    std::fflush(stdout);
}

DWORD WINAPI install(void*) {
    wchar_t folder[MAX_PATH + 64];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return 10;
    swprintf(folder + length, 64, L"QuillmarkBench-%lu", GetCurrentProcessId());
    CreateDirectoryW(folder, nullptr);
    wchar_t file[MAX_PATH + 96];
    swprintf(file, MAX_PATH + 96, L"%ls\\Quillmark installer.exe", folder);
    HANDLE written =
        CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (written == INVALID_HANDLE_VALUE)
        return 11;
    const DWORD size = static_cast<DWORD>(quillmark_payload_end - quillmark_payload_begin);
    DWORD done = 0;
    const BOOL wrote = WriteFile(written, quillmark_payload_begin, size, &done, nullptr);
    CloseHandle(written);
    if (!wrote || done != size)
        return 12;

    mark("permission");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    start.lpVerb = L"runas";
    start.lpFile = file;
    start.lpParameters = L"/S";
    start.lpDirectory = folder;
    start.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&start) || !start.hProcess)
        return 14;
    mark("installing");
    WaitForSingleObject(start.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(start.hProcess, &code);
    CloseHandle(start.hProcess);
    DeleteFileW(file);
    RemoveDirectoryW(folder);
    return code;
}

} // namespace

int main() {
    // A program with a window has user32 and gdi32 before any install, as the setup has.
    if (GetSystemMetrics(SM_CXSCREEN) < 0 || !GetStockObject(WHITE_BRUSH))
        return 9;
    mark("ready");
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        return 8;
    mark("request");
    HANDLE worker = CreateThread(nullptr, 0, install, nullptr, 0, nullptr);
    if (!worker)
        return 7;
    WaitForSingleObject(worker, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(worker, &code);
    CloseHandle(worker);
    std::printf("{\"mark\":\"answered\",\"code\":%lu,\"unix_ms\":%.3f}\n", code, unix_milliseconds());
    std::fflush(stdout);
    // Stays until its input ends, so that its memory can be read once it has answered.
    while (std::fgets(line, sizeof line, stdin))
        ;
    return 0;
}
