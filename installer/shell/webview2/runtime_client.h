// Asks the web-view runtime's own client library for an environment, without a loader library of the SDK.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <string>

#include "runtime_location.h"

namespace quillmark::shell::webview2 {

// Loads the client library of `runtime` and asks it for an environment that keeps its data in
// `user_data_folder`. `completed` receives the environment, at once or later from the message loop. False
// when the library or its entry point is missing or the request fails: the runtime is then unusable.
bool request_environment(const RuntimeLocation& runtime, const std::wstring& user_data_folder,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

} // namespace quillmark::shell::webview2
