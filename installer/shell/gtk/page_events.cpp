#include "page_events.h"

#include <nlohmann/json.hpp>

namespace quillmark::shell::gtk {

bool PageEvents::emit(std::string_view event, std::string json_payload) {
    // The injected script keeps the page's listeners behind a hidden method of the bridge object.
    m_messenger.send(
        "(() => { const shell = window.__SHELL__; if (shell) shell[Symbol.for(\"quillmark.shell.emit\")](" +
        nlohmann::json(event).dump() + ", " + json_payload + "); })();");
    return true;
}

} // namespace quillmark::shell::gtk
