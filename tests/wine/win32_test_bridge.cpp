/*
 * Builds a machine from Win32 parts and the embedded payload, with the caller's staging area and
 * elevated runner, then runs the bridge driver on it over the standard streams.
 */
#include "win32_test_bridge.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <iostream>

#include "bridge_driver.h"
#include "embedded_payload.h"
#include "win32_seams.h"

namespace quillmark::win32 {

std::wstring program_folder() {
    wchar_t path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Cuts before the last backslash: C:\t\a.exe gives C:\t, and C:\a.exe gives C: alone.
    return folder.substr(0, folder.find_last_of(L'\\'));
}

int run_test_bridge(StagingArea& staging, ElevatedRunner& elevation) {
    // Lines end in "\n" only, and answers may carry any UTF-8.
    _setmode(_fileno(stdin), _O_BINARY);
    // In text mode the C runtime would write each "\n" as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    // Must precede any stream input or output; afterwards, C stdio output could interleave out of
    // order with std::cout.
    std::ios::sync_with_stdio(false);
    Win32Registry registry;
    Win32Environment environment;
    Win32PathProbe paths;
    Win32ToolRunner tools;
    Win32ProgramStarter programs;
    Win32AddressOpener addresses;
    Machine machine{registry,  environment,       paths, tools, programs, addresses, staging,
                    elevation, embedded_payload()};
    run_bridge_driver(std::cin, std::cout, machine);
    return 0;
}

} // namespace quillmark::win32
