#include "page_messenger.h"

#include "utf16.h"

namespace quillmark::shell::webview2 {

PageMessenger::PageMessenger(const UiThread& ui)
    : PageDelivery([this](std::string_view text) { return post(text); }), m_ui(ui) {}

bool PageMessenger::post(std::string_view json_text) const {
    // A text that is not UTF-8 never reaches the page.
    auto text = win32::wide_from_utf8(json_text);
    return !text || SUCCEEDED(m_web_view->PostWebMessageAsJson(text->c_str()));
}

void PageMessenger::send(std::string json_text) {
    m_ui.run(
        [this, json_text = std::move(json_text)]() mutable { PageDelivery::send(std::move(json_text)); });
}

void PageMessenger::answer(Document document, std::string json_text) {
    m_ui.run([this, document, json_text = std::move(json_text)]() mutable {
        PageDelivery::answer(document, std::move(json_text));
    });
}

void PageMessenger::attach(Microsoft::WRL::ComPtr<ICoreWebView2> web_view) {
    m_web_view = std::move(web_view);
    PageDelivery::attach();
}

void PageMessenger::detach() {
    PageDelivery::detach();
    m_web_view = nullptr;
}

} // namespace quillmark::shell::webview2
