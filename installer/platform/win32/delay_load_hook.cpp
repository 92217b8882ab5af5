// The delay-loaded system libraries come from the system folder only, whatever search the process has set by
// the time of the first call.
#include <windows.h>

#include <delayimp.h>

namespace {

FARPROC WINAPI load_from_system_folder(unsigned notification, PDelayLoadInfo load) {
    if (notification != dliNotePreLoadLibrary)
        return nullptr;
    // Null lets the helper try its own load (restricted by then as well) and raise the load failure.
    return reinterpret_cast<FARPROC>(::LoadLibraryExA(load->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

} // namespace

// The delay-load helper of mingw-w64's runtime asks this hook before each library it loads.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = load_from_system_folder;
}
