// Carries the page's requests from the injected script to the router, and their answers back, one answer
// per request.
#pragma once

#include <string_view>

#include "../page_router.h"
#include "page_messenger.h"

namespace quillmark::shell::webview2 {

class ScriptBridge {
public:
    ScriptBridge(PageRouter& router, PageMessenger& messenger) : m_router(router), m_messenger(messenger) {}

    // Serves one web message (its JSON text) from the document at `source`. Messages from any document
    // outside the page's origin, and messages without an id to answer, get no answer.
    void receive(std::string_view source, std::string_view json_text);

private:
    PageRouter& m_router;
    PageMessenger& m_messenger;
};

} // namespace quillmark::shell::webview2
