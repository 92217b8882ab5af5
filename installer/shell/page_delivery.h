// When a message of the shell may reach the page's document, the same for every window. The delivery follows
// the documents the web view loads: an event goes to whichever document is loaded, and waits while none is
// (a navigation is replacing the document, or the web view is being brought back), because what is posted to
// a document that is going away is lost. An answer goes only to the document that asked: a later document
// numbers its requests afresh, so an answer meant for an earlier one would settle the wrong request. While
// the document's renderer does not respond, events and answers wait for it, and reach the same document once
// it answers again. Used from one thread, the one the web view reports on.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::shell {

class PageDelivery {
public:
    // One document of the page, numbered over the delivery's life; 0 stands for none.
    using Document = std::uint64_t;
    // Posts one message to the loaded document; false when the web view cannot take messages now (its
    // processes are failing, which the web view reports on its own).
    using Post = std::function<bool(std::string_view json_text)>;

    explicit PageDelivery(Post post) : m_post(std::move(post)) {}

    // An event of the shell.
    void send(std::string json_text);
    // The answer to a request of `document`.
    void answer(Document document, std::string json_text);

    // What the web view reports, in the order it reports it.
    // A new web view, with no document yet.
    void attach();
    // The web view is gone.
    void detach();
    // A navigation that goes ahead: the document loaded now is on its way out.
    void navigation_started();
    // The new document of a navigation exists (its content starts loading); requests come from it from now.
    void document_created();
    // The navigation has ended: when it succeeded the new document has its scripts running and gets what
    // waited for it.
    void navigation_completed(bool succeeded);
    // The document's renderer has gone; the document is gone with it.
    void document_lost();
    // The document's renderer has stopped responding (false), or answers again (true).
    void set_responding(bool responding);
    // The document from which requests come now.
    Document current_document() const { return m_current; }

private:
    struct Message {
        // The document an answer is for; none for an event.
        std::optional<Document> document;
        std::string json_text;
    };

    // Posts `message`, holds it until a document has loaded, or drops it.
    void deliver(Message message);
    void deliver_waiting();

    Post m_post;
    bool m_attached = false;
    Document m_current = 0;
    Document m_last = 0;
    bool m_loaded = false;
    bool m_responding = true;
    std::deque<Message> m_waiting;
};

} // namespace quillmark::shell
