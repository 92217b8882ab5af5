// Start-up hardening shared by every Windows program of the setup.
#pragma once

namespace quillmark::win32 {

// Restricts the DLL search of this process to the system folder and takes the current folder out of it, so a
// DLL dropped beside the program or in the current folder is never loaded in place of a system one. Calls
// into kernel32 only: the setup program runs it from its entry point, before the C runtime starts.
void harden_dll_search();

} // namespace quillmark::win32
