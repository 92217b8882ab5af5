#include "environment_request.h"

#include "web_view_handlers.h"
#include "win32_error.h"

namespace quillmark::shell::webview2 {

namespace {

using Microsoft::WRL::ComPtr;

// What the runtime (and the SDK's loader) answer when there is no runtime to start.
constexpr HRESULT runtime_not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// The loader asks the runtime twice before it reports a failure, whether the request itself failed or its
// handler was given one.
constexpr int attempts = 2;

std::string failure_text(HRESULT result) {
    return "the WebView2 environment could not be created (" + hresult_text(result) + ")";
}

LRESULT CALLBACK answers_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == UiThread::work_message) {
        UiThread::run_posted(lparam);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window that runs the work posted to it.
HWND make_answers_window() {
    static const ATOM window_class = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = answers_procedure;
        description.hInstance = ::GetModuleHandleW(nullptr);
        description.lpszClassName = L"QuillmarkRuntimeAnswers";
        return ::RegisterClassExW(&description);
    }();
    return ::CreateWindowExW(0, MAKEINTATOM(window_class), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

} // namespace

EnvironmentRequest::EnvironmentRequest(std::wstring data_folder, Outcome outcome)
    : m_data_folder(std::move(data_folder)), m_ui_thread(::GetCurrentThreadId()),
      m_outcome(std::move(outcome)) {}

void EnvironmentRequest::start(std::optional<RuntimeClient> client) {
    m_client = client;
    const unsigned request = ++m_requests;
    if (!m_client) {
        // What the runtime itself answers when it is not there, and from the loop, as its answers come.
        post(
            [this, request] {
                if (request == m_requests)
                    m_outcome.missing();
            },
            "the missing runtime could not be reported to the window");
        return;
    }
    ask(request, 1);
}

void EnvironmentRequest::ask(unsigned request, int attempt) {
    auto completed = EnvironmentCompleted::make(
        [this, request, attempt](HRESULT result, ICoreWebView2Environment* environment) {
            post(
                [this, request, attempt, result, kept = ComPtr<ICoreWebView2Environment>(environment)] {
                    settle(request, attempt, result, kept);
                },
                "the runtime's answer could not be handed to the window");
            return S_OK;
        });
    if (const HRESULT requested = m_client->request_environment(m_data_folder, completed.Get());
        FAILED(requested))
        settle(request, attempt, requested, nullptr);
}

void EnvironmentRequest::post(std::function<void()> work, const char* cannot_queue) {
    if (!m_ui) {
        // A window belongs to the thread that makes it, and only that thread's loop takes its messages: the
        // answers window is made on the UI thread or not at all.
        const bool on_ui_thread = ::GetCurrentThreadId() == m_ui_thread;
        m_answers.reset(on_ui_thread ? make_answers_window() : nullptr);
        if (!m_answers) {
            const DWORD error = on_ui_thread ? ::GetLastError() : ERROR_INVALID_THREAD_ID;
            m_outcome.failed(HRESULT_FROM_WIN32(error),
                             "the window for the runtime's answers could not be made (error " +
                                 std::to_string(error) + ")");
            return;
        }
        m_ui.emplace(m_answers.get());
    }
    if (!m_ui->post(std::move(work)))
        m_outcome.failed(HRESULT_FROM_WIN32(::GetLastError()),
                         std::string(cannot_queue) + " (" + last_error_text() + ")");
}

void EnvironmentRequest::settle(unsigned request, int attempt, HRESULT result,
                                ComPtr<ICoreWebView2Environment> environment) {
    if (request != m_requests)
        return;
    if (SUCCEEDED(result) && environment) {
        m_outcome.ready(std::move(environment));
        return;
    }
    if (attempt < attempts) {
        ask(request, attempt + 1);
        return;
    }
    if (result == runtime_not_found) {
        m_outcome.missing();
        return;
    }
    // Success without an environment is a runtime fault too.
    const HRESULT failure = FAILED(result) ? result : E_POINTER;
    m_outcome.failed(failure, failure_text(failure));
}

} // namespace quillmark::shell::webview2
