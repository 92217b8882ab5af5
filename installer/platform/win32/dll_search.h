// Start-up hardening shared by every Windows program of the setup.
#pragma once

namespace quillmark::win32 {

// Restricts the DLL search of this process to the system folder, so a DLL dropped beside the program or in
// the current folder is never loaded in place of a system one. Call first thing in main.
void harden_dll_search();

} // namespace quillmark::win32
