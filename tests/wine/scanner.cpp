// scanner.exe FILE MILLISECONDS: holds FILE open for reading without sharing it, as an anti-malware scanner
// does with a new program, for MILLISECONDS. Prints "held" once it holds the file, or "failed N".
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: scanner.exe FILE MILLISECONDS\n", stderr);
        return 2;
    }
    HANDLE file =
        ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("failed %lu\n", ::GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    ::CloseHandle(file);
    return 0;
}
