#include "ui_thread.h"

#include <memory>

namespace quillmark::shell::webview2 {

UiThread::UiThread(HWND window) : m_window(window), m_thread_id(::GetCurrentThreadId()) {}

void UiThread::run(std::function<void()> work) const {
    if (::GetCurrentThreadId() == m_thread_id)
        work();
    else
        post(std::move(work));
}

bool UiThread::post(std::function<void()> work) const {
    auto queued = std::make_unique<std::function<void()>>(std::move(work));
    if (!::PostMessageW(m_window, work_message, 0, reinterpret_cast<LPARAM>(queued.get())))
        return false;
    queued.release();
    return true;
}

void UiThread::run_posted(LPARAM work) {
    std::unique_ptr<std::function<void()>> queued(reinterpret_cast<std::function<void()>*>(work));
    // Nothing may unwind through the system's message dispatch.
    try {
        (*queued)();
    } catch (...) {
    }
}

} // namespace quillmark::shell::webview2
