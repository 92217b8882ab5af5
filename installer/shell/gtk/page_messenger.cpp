#include "page_messenger.h"

#include "main_thread.h"
#include "page_scheme.h"

namespace quillmark::shell::gtk {

PageMessenger::PageMessenger() : PageDelivery([this](std::string_view script) { return post(script); }) {}

bool PageMessenger::post(std::string_view script) {
    // Only a document of the page gets the shell's script; the evaluation itself answers nothing back.
    auto web_view = m_web_view.get();
    const char* address = web_view ? webkit_web_view_get_uri(web_view.get()) : nullptr;
    if (address && is_page_address(address))
        webkit_web_view_evaluate_javascript(web_view.get(), script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
}

void PageMessenger::send(std::string script) {
    run_on_main_thread(
        [this, script = std::move(script)]() mutable { PageDelivery::send(std::move(script)); });
}

void PageMessenger::attach(WebKitWebView* web_view) {
    m_web_view.reset(web_view);
    PageDelivery::attach();
}

void PageMessenger::detach() {
    PageDelivery::detach();
    m_web_view.reset();
}

} // namespace quillmark::shell::gtk
