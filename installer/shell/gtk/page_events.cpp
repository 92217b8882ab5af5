#include "page_events.h"

#include <nlohmann/json.hpp>

#include "main_thread.h"
#include "page_scheme.h"

namespace quillmark::shell::gtk {

bool PageEvents::emit(std::string_view event, std::string json_payload) {
    WebKitWebView* web_view = m_web_view.load();
    if (!web_view)
        return false;
    // The injected script keeps the page's listeners and delivers to them; an event nobody listens to is
    // lost.
    std::string script =
        "(() => { const shell = window.__SHELL__; if (shell) shell[Symbol.for(\"quillmark.shell.emit\")](" +
        nlohmann::json(event).dump() + ", " + json_payload + "); })();";
    run_on_main_thread([web_view, script = std::move(script)] {
        const char* address = webkit_web_view_get_uri(web_view);
        if (address && is_page_address(address))
            webkit_web_view_evaluate_javascript(web_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
    });
    return true;
}

} // namespace quillmark::shell::gtk
