// Runs the shell's scripts in the page from any thread; they reach the page from the main thread, in the
// order each thread sent them, when the shared delivery rule lets them (page_delivery.h): to whichever
// document is loaded, and only to a document of the page. Answers to the page's requests need no such rule
// here: WebKit carries each on the reply of the message that asked, which goes with its document.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "gobject_ptr.h"
#include "page_delivery.h"

namespace quillmark::shell::gtk {

class PageMessenger : private PageDelivery {
public:
    PageMessenger();

    // A script for the page, from any thread.
    void send(std::string script);

    // What the web view reports, each on the main thread, in the order WebKit reports it.
    void attach(WebKitWebView* web_view);
    void detach();
    using PageDelivery::document_created;
    using PageDelivery::document_lost;
    using PageDelivery::navigation_completed;
    using PageDelivery::navigation_started;

private:
    bool post(std::string_view script);

    // Touched on the main thread only, as is the delivery.
    WeakRef<WebKitWebView> m_web_view;
};

} // namespace quillmark::shell::gtk
