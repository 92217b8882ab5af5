#include "script_bridge.h"

#include "page_message.h"
#include "page_origin.h"

namespace quillmark::shell::webview2 {

namespace {

// The answer channel of one request: the document that asked gets {"id", "ok"} or {"id", "err"}, sent from
// the UI thread, unless it has gone by then.
class PageReply final : public Reply {
public:
    PageReply(PageMessenger& messenger, nlohmann::json id)
        : m_messenger(messenger), m_document(messenger.current_document()), m_id(std::move(id)) {}
    void resolve(std::string json_text) override {
        m_messenger.answer(m_document, answer_message(m_id, true, json_text));
    }
    void reject(std::string json_value) override {
        m_messenger.answer(m_document, answer_message(m_id, false, json_value));
    }

private:
    PageMessenger& m_messenger;
    PageMessenger::Document m_document;
    nlohmann::json m_id;
};

} // namespace

void ScriptBridge::receive(std::string_view source, std::string_view json_text) {
    if (!is_page_address(source))
        return;
    auto message = read_page_message(json_text);
    if (!message.id.is_number())
        return;
    m_router.route(std::move(message.call), std::make_shared<PageReply>(m_messenger, message.id));
}

} // namespace quillmark::shell::webview2
