// Work for the UI thread, run from its message loop the way the runtime delivers its completions and events:
// never inside the host's own call, always after the host has gone back to its loop.
#pragma once

#include <functional>
#include <string>

namespace webview2_double {

// Runs `work` on the UI thread after at least `delay_ms`. Call from the UI thread.
void run_later(std::function<void()> work, unsigned delay_ms = 0);
// Runs `work` on the UI thread once the file `release_file` exists (soon, when it is empty).
void run_when_file_exists(std::function<void()> work, std::wstring release_file);

} // namespace webview2_double
