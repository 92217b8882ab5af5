#include "page_delivery.h"

#include <utility>

namespace quillmark::shell {

void PageDelivery::send(std::string json_text) {
    deliver({std::nullopt, std::move(json_text)});
}

void PageDelivery::answer(Document document, std::string json_text) {
    deliver({document, std::move(json_text)});
}

void PageDelivery::deliver(Message message) {
    // The document that asked has gone.
    if (message.document && *message.document != m_current)
        return;
    if (!m_attached || !m_loaded || !m_responding) {
        m_waiting.push_back(std::move(message));
        return;
    }
    if (m_post(message.json_text))
        return;
    // Until a document has loaded again, events wait; an answer goes with the document it was for.
    m_loaded = false;
    if (!message.document)
        m_waiting.push_back(std::move(message));
}

void PageDelivery::deliver_waiting() {
    std::deque<Message> waiting = std::exchange(m_waiting, {});
    for (Message& message : waiting)
        deliver(std::move(message));
}

void PageDelivery::attach() {
    m_attached = true;
    m_current = 0;
    m_loaded = false;
    m_responding = true;
}

void PageDelivery::detach() {
    m_attached = false;
}

void PageDelivery::navigation_started() {
    m_loaded = false;
}

void PageDelivery::document_created() {
    m_current = ++m_last;
    m_loaded = false;
}

void PageDelivery::navigation_completed(bool succeeded) {
    if (!succeeded || !m_attached || m_current == 0)
        return;
    m_loaded = true;
    deliver_waiting();
}

void PageDelivery::document_lost() {
    m_current = 0;
    m_loaded = false;
    m_responding = true;
}

void PageDelivery::set_responding(bool responding) {
    m_responding = responding;
    if (responding && m_loaded)
        deliver_waiting();
}

} // namespace quillmark::shell
