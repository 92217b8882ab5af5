#include "dll_search.h"

#include <windows.h>

namespace quillmark::win32 {

void harden_dll_search() {
    // Fails only on systems without the call (before Windows 8 without KB2533623); nothing more can be done.
    (void)::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A load that names its own search (flags, or an altered search path) may still reach the current folder:
    // an empty DLL directory takes it out of that search too.
    (void)::SetDllDirectoryW(L"");
}

} // namespace quillmark::win32
