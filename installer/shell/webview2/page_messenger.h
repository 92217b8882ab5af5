// Sends JSON messages to the page from any thread; they reach the page from the UI thread, in the order each
// thread sent them.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <string>

#include <wrl/client.h>

#include "ui_thread.h"

namespace quillmark::shell::webview2 {

class PageMessenger {
public:
    explicit PageMessenger(const UiThread& ui) : m_ui(ui) {}

    // The web view that receives the messages; set on the UI thread once it exists. Until then messages are
    // dropped: the page they were meant for does not exist yet.
    void attach(Microsoft::WRL::ComPtr<ICoreWebView2> web_view) { m_web_view = std::move(web_view); }

    void send(std::string json_text) const;

private:
    const UiThread& m_ui;
    Microsoft::WRL::ComPtr<ICoreWebView2> m_web_view;
};

} // namespace quillmark::shell::webview2
