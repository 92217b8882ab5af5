// The page side of the web view: what a loaded page would do to the host, each action raised as the web
// view's event and its outcome (the host's response, cancel or handled flag) recorded in the log.
#pragma once

#include "web_view.h"

#include <string>

namespace webview2_double {

class Page {
public:
    explicit Page(ComPtr<WebView> web_view) : m_web_view(std::move(web_view)) {}

    // A navigation started by the host: NavigationStarting, then the document's own request.
    void load(const std::wstring& uri);
    void request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
    void post_message(const std::wstring& source, const std::wstring& message_json);
    // A navigation the page starts itself (a link, a script): NavigationStarting, and the document if the
    // host lets it go ahead.
    void navigate(const std::wstring& uri);
    void open_new_window(const std::wstring& uri);

    const WebView& web_view() const { return *m_web_view.Get(); }

private:
    // False when the host cancelled the navigation.
    bool start_navigation(const std::wstring& uri, bool user_initiated);

    ComPtr<WebView> m_web_view;
    UINT64 m_navigations = 0;
};

} // namespace webview2_double
