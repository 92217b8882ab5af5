// The shell's application handle: events to the page, and the task runner and pool of the threaded runtime.
#pragma once

#include <atomic>
#include <string>

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "page_delivery.h"
#include "threaded_runtime.h"

namespace quillmark::shell::gtk {

class PageEvents final : public ThreadedRuntime {
public:
    PageEvents();

    // Follows the documents `web_view` loads from now on, until it is destroyed; once, on the main thread,
    // while its first page is loading and before the event loop runs.
    void attach(WebKitWebView* web_view);

    // Safe from any thread: the event is run in the page from the main thread when the shared delivery rule
    // lets it (page_delivery.h). Nothing reaches a web view that has gone.
    bool emit(std::string_view event, std::string json_payload) override;

private:
    // The rest runs on the main thread only.
    bool run_in_page(std::string_view script);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    std::atomic<bool> m_attached{false};
    WeakRef<WebKitWebView> m_web_view;
    PageDelivery m_delivery;
};

} // namespace quillmark::shell::gtk
