#include "page_events.h"

#include "page_message.h"

namespace quillmark::shell::webview2 {

bool PageEvents::emit(std::string_view event, std::string json_payload) {
    m_messenger.send(event_message(event, json_payload));
    return true;
}

} // namespace quillmark::shell::webview2
