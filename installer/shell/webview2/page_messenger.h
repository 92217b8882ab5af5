// Sends JSON messages to the page from any thread; they reach the page from the UI thread, in the order each
// thread sent them, when the shared delivery rule lets them (page_delivery.h): an event to whichever document
// is loaded, an answer only to the document that asked, neither while the renderer does not respond.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <string>

#include <wrl/client.h>

#include "../page_delivery.h"
#include "ui_thread.h"

namespace quillmark::shell::webview2 {

class PageMessenger : private PageDelivery {
public:
    using PageDelivery::Document;

    explicit PageMessenger(const UiThread& ui);

    // An event, from any thread.
    void send(std::string json_text);
    // The answer to a request of `document`, from any thread.
    void answer(Document document, std::string json_text);

    // What the web view reports, each on the UI thread, in the order the runtime reports it.
    void attach(Microsoft::WRL::ComPtr<ICoreWebView2> web_view);
    void detach();
    using PageDelivery::document_created;
    using PageDelivery::document_lost;
    using PageDelivery::navigation_completed;
    using PageDelivery::navigation_started;
    using PageDelivery::set_responding;
    // On the UI thread.
    using PageDelivery::current_document;

private:
    bool post(std::string_view json_text) const;

    const UiThread& m_ui;
    // Touched on the UI thread only, as is the delivery.
    Microsoft::WRL::ComPtr<ICoreWebView2> m_web_view;
};

} // namespace quillmark::shell::webview2
