// The request for the runtime's environment, made at start and again whenever the web view has to be brought
// back. The runtime's completion handler only records the outcome and posts it to the window's message loop;
// everything that follows (opening the page, the missing-runtime dialog, giving up) runs from the loop.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <optional>
#include <string>

#include <wrl/client.h>

#include "handles.h"
#include "runtime_client.h"
#include "ui_thread.h"

namespace quillmark::shell::webview2 {

class EnvironmentRequest {
public:
    // What becomes of a request, each run from the message loop except where it says otherwise.
    struct Outcome {
        std::function<void(Microsoft::WRL::ComPtr<ICoreWebView2Environment>)> ready;
        // The runtime says it is not there.
        std::function<void()> missing;
        // Any other failure: the runtime's HRESULT and a description for the start-failure message. Also
        // called inside the runtime's handler when its answer cannot be posted to the loop, so it must not
        // run a message loop of its own.
        std::function<void(HRESULT, std::string)> failed;
    };

    // Requests ask for the data folder `data_folder`. Answers are posted to a message-only window of the
    // calling thread, which must run the message loop: so the request can go out before the setup window
    // exists, and its answer is still taken from the loop. That window is made when the first answer comes
    // (the runtime answers on the thread that asked), so that neither the request nor the setup window waits
    // for it.
    EnvironmentRequest(std::wstring data_folder, Outcome outcome);
    EnvironmentRequest(const EnvironmentRequest&) = delete;
    EnvironmentRequest& operator=(const EnvironmentRequest&) = delete;

    // Asks `client` for a fresh environment. A failed request is made once more at once, as the SDK's loader
    // does, before its outcome counts. Without a client the runtime is missing, which `missing` hears from
    // the loop. A request replaces the one before it, whose answer, should it still come, is dropped. Call on
    // the UI thread.
    void start(std::optional<RuntimeClient> client);

private:
    void ask(unsigned request, int attempt);
    // Runs `work` from the loop. When it cannot be queued, `failed` hears why, `cannot_queue` naming what.
    void post(std::function<void()> work, const char* cannot_queue);
    void settle(unsigned request, int attempt, HRESULT result,
                Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment);

    using UniqueWindow = win32::Owned<HWND, ::DestroyWindow, static_cast<LONG_PTR>(0)>;

    std::optional<RuntimeClient> m_client;
    // Counts the requests, so that only the latest one's answer is taken.
    unsigned m_requests = 0;
    std::wstring m_data_folder;
    DWORD m_ui_thread;
    UniqueWindow m_answers;
    std::optional<UiThread> m_ui;
    Outcome m_outcome;
};

} // namespace quillmark::shell::webview2
