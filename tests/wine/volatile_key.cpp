// volatile-key.exe SUBKEY: creates HKEY_LOCAL_MACHINE\SUBKEY in the 64-bit view as a volatile key, which the
// registry keeps only in memory and under which no lasting key can be made (ERROR_CHILD_MUST_BE_VOLATILE). It
// lasts until it is deleted or the registry is unloaded. Prints "failed N" when it cannot be made.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: volatile-key.exe SUBKEY\n", stderr);
        return 2;
    }
    HKEY key;
    LONG status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, argv[1], 0, nullptr, REG_OPTION_VOLATILE,
                                    KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        std::printf("failed %ld\n", status);
        return 1;
    }
    ::RegCloseKey(key);
    return 0;
}
