// Carries the page's requests from the injected script to the router, and their answers back, one answer
// per request.
#pragma once

#include <webkit2/webkit2.h>

#include "page_router.h"

namespace quillmark::shell::gtk {

class ScriptBridge {
public:
    // Injects the shell's script into the documents of the page that `web_view` loads and listens to their
    // messages. Requests from pages that are not served from the embedded page get no answer of the shell's.
    ScriptBridge(WebKitWebView* web_view, PageRouter& router);
    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;
    ~ScriptBridge();

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);

    WebKitWebView* m_web_view;
    WebKitUserContentManager* m_manager;
    PageRouter& m_router;
};

} // namespace quillmark::shell::gtk
