#include "page_events.h"

#include <nlohmann/json.hpp>

#include "main_thread.h"
#include "page_scheme.h"

namespace quillmark::shell::gtk {

PageEvents::PageEvents() : m_delivery([this](std::string_view script) { return run_in_page(script); }) {}

void PageEvents::attach(WebKitWebView* web_view) {
    m_web_view.reset(web_view);
    m_delivery.attach();
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(web_view, "destroy", G_CALLBACK(on_destroy), this);
    m_attached = true;
}

bool PageEvents::emit(std::string_view event, std::string json_payload) {
    if (!m_attached)
        return false;
    // The injected script keeps the page's listeners and delivers to them; an event nobody listens to is
    // lost.
    std::string script =
        "(() => { const shell = window.__SHELL__; if (shell) shell[Symbol.for(\"quillmark.shell.emit\")](" +
        nlohmann::json(event).dump() + ", " + json_payload + "); })();";
    run_on_main_thread([this, script = std::move(script)]() mutable { m_delivery.send(std::move(script)); });
    return true;
}

bool PageEvents::run_in_page(std::string_view script) {
    // Only a document of the page gets the shell's script; the evaluation itself answers nothing back.
    auto web_view = m_web_view.get();
    const char* address = web_view ? webkit_web_view_get_uri(web_view.get()) : nullptr;
    if (address && is_page_address(address))
        webkit_web_view_evaluate_javascript(web_view.get(), script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
}

void PageEvents::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer self) {
    auto& delivery = static_cast<PageEvents*>(self)->m_delivery;
    if (load_event == WEBKIT_LOAD_STARTED) {
        delivery.navigation_started();
    } else if (load_event == WEBKIT_LOAD_COMMITTED) {
        delivery.document_created();
    } else if (load_event == WEBKIT_LOAD_FINISHED) {
        // WebKit finishes every load, failed or not: one that failed before it committed leaves the page's
        // document shown as it was, and one that failed after shows WebKit's error page, which holds no
        // listener of the page's.
        delivery.navigation_completed(true);
    }
}

void PageEvents::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<PageEvents*>(self)->m_delivery.document_lost();
}

void PageEvents::on_destroy(GtkWidget*, gpointer self) {
    auto* events = static_cast<PageEvents*>(self);
    events->m_delivery.detach();
    events->m_web_view.reset();
}

} // namespace quillmark::shell::gtk
