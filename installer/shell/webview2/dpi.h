// DPI awareness and the scaling of device-independent pixels, with fallbacks for systems that lack the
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

// `dips` device-independent pixels in physical pixels at `dpi`.
int scale_to_dpi(int dips, UINT dpi);

} // namespace quillmark::shell::webview2
