// The double's record of what the host did: one JSON object per line, appended to the file named by
// QUILLMARK_WEBVIEW2_DOUBLE_LOG (nothing is written when it is unset). Every line carries "ui_thread":
// whether the call came on the thread that created the environment, which is the thread the runtime's objects
// belong to.
#pragma once

#include <nlohmann/json.hpp>

#include <objbase.h>
#include <windows.h>

namespace webview2_double {

// Wall-clock time in milliseconds since 1970, comparable with the clocks of other processes on the machine.
double unix_milliseconds();

// Makes the calling thread the UI thread (the thread that asked for the environment).
void adopt_ui_thread();
bool on_ui_thread();

void record(nlohmann::json entry);
// A call the double leaves out: recorded, and answered with E_NOTIMPL as a runtime without it would.
HRESULT unsupported(const char* kind, const char* method);
// A QueryInterface the double answered with E_NOINTERFACE.
void record_refused_interface(const char* kind, REFIID iid);

} // namespace webview2_double
