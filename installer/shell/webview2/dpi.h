// DPI awareness and the DPI of a window or of the system, with fallbacks for systems that lack the
// per-monitor calls.
#pragma once

#include <windows.h>

namespace quillmark::shell::webview2 {

// Declares the process aware of each monitor's DPI (per-monitor v2, else system-wide awareness). The manifest
// carries no DPI setting, so this runs before the first window is created.
void declare_per_monitor_dpi_awareness();

// The DPI of the monitor `window` is on.
UINT window_dpi(HWND window);

// The system's DPI: the primary monitor's when the user signed in.
UINT system_dpi();

} // namespace quillmark::shell::webview2
