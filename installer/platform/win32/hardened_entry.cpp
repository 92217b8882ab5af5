// The entry point of the setup program: the DLL search is restricted before the C runtime starts, so that no
// start-up code, static constructor or library loaded on first use can reach a DLL beside the program. Until
// then only the image's static imports (kernel32, the C runtime's msvcrt and ntdll, all mapped from the
// system's known DLLs) and the thread-local storage callbacks of the runtime, which call kernel32 only, run.
#include "dll_search.h"

// mingw-w64's start routine for a program of the graphical subsystem: it starts the C runtime, runs the
// static constructors and calls main.
extern "C" int WinMainCRTStartup();

extern "C" int quillmark_hardened_entry() {
    quillmark::win32::harden_dll_search();
    return WinMainCRTStartup();
}
