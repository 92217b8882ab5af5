// mapped-view.exe FILE: maps a read-only view of FILE, as an indexer or a scanner may, and keeps it until its
// standard input ends. The file is opened sharing everything and its handle closed at once, so only the view
// remains: the file can still be opened for writing, but not emptied (Windows: ERROR_USER_MAPPED_FILE).
// Prints "mapped" once the view is in place, or "failed N".
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: mapped-view.exe FILE\n", stderr);
        return 2;
    }
    HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("failed %lu\n", ::GetLastError());
        return 1;
    }
    HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    DWORD mapping_error = ::GetLastError();
    ::CloseHandle(file);
    if (!mapping) {
        std::printf("failed %lu\n", mapping_error);
        return 1;
    }
    const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    DWORD view_error = ::GetLastError();
    ::CloseHandle(mapping);
    if (!view) {
        std::printf("failed %lu\n", view_error);
        return 1;
    }
    std::puts("mapped");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    ::UnmapViewOfFile(view);
    return 0;
}
