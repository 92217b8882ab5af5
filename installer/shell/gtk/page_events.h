// The shell's application handle: events to the page, and the task runner and pool of the threaded runtime.
#pragma once

#include <atomic>

#include <webkit2/webkit2.h>

#include "threaded_runtime.h"

namespace quillmark::shell::gtk {

class PageEvents final : public ThreadedRuntime {
public:
    // The web view that receives events; set once, on the main thread, before the event loop runs.
    void attach(WebKitWebView* web_view) { m_web_view = web_view; }

    // Safe from any thread: the event is run in the page from the main thread, soon after.
    bool emit(std::string_view event, std::string json_payload) override;

private:
    std::atomic<WebKitWebView*> m_web_view{nullptr};
};

} // namespace quillmark::shell::gtk
