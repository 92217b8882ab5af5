#include "ui_queue.h"

#include <windows.h>

#include <map>
#include <memory>

namespace webview2_double {

namespace {

const unsigned release_poll_ms = 50;

// A message-only window of the UI thread whose timers carry the queued work.
class UiQueue {
public:
    UiQueue() {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &UiQueue::window_procedure;
        window_class.hInstance = module();
        window_class.lpszClassName = L"QuillmarkWebView2DoubleQueue";
        RegisterClassW(&window_class);
        m_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   module(), nullptr);
    }
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;
    ~UiQueue() {
        if (m_window)
            DestroyWindow(m_window);
    }

    void add(std::function<void()> work, unsigned delay_ms) {
        const UINT_PTR id = ++m_last_id;
        m_pending.emplace(id, std::move(work));
        SetTimer(m_window, id, delay_ms, nullptr);
    }

private:
    static HINSTANCE module() {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&UiQueue::window_procedure), &self);
        return self;
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run(UINT_PTR id) {
        KillTimer(m_window, id);
        const auto found = m_pending.find(id);
        if (found == m_pending.end())
            return;
        const std::function<void()> work = std::move(found->second);
        m_pending.erase(found);
        work();
    }

    HWND m_window = nullptr;
    UINT_PTR m_last_id = 0;
    std::map<UINT_PTR, std::function<void()>> m_pending;
};

UiQueue& queue() {
    static UiQueue the_queue;
    return the_queue;
}

LRESULT CALLBACK UiQueue::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        queue().run(wparam);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

void run_later(std::function<void()> work, unsigned delay_ms) {
    queue().add(std::move(work), delay_ms);
}

void run_when_file_exists(std::function<void()> work, std::wstring release_file) {
    const unsigned delay_ms = release_file.empty() ? 0 : release_poll_ms;
    run_later(
        [work = std::move(work), release_file = std::move(release_file)]() mutable {
            if (release_file.empty() || GetFileAttributesW(release_file.c_str()) != INVALID_FILE_ATTRIBUTES)
                work();
            else
                run_when_file_exists(std::move(work), std::move(release_file));
        },
        delay_ms);
}

} // namespace webview2_double
