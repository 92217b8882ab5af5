#include "page_messenger.h"

#include "utf16.h"

namespace quillmark::shell::webview2 {

void PageMessenger::send(std::string json_text) const {
    m_ui.run([this, json_text = std::move(json_text)] {
        if (!m_web_view)
            return;
        if (auto text = win32::wide_from_utf8(json_text))
            m_web_view->PostWebMessageAsJson(text->c_str());
    });
}

} // namespace quillmark::shell::webview2
