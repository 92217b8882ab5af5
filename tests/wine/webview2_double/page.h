// The page side of one web view: what a loaded page would do to the host, each action raised as the web
// view's event and its outcome (the host's response, cancel or handled flag) recorded in the log.
#pragma once

#include "web_view.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace webview2_double {

class Page : public std::enable_shared_from_this<Page> {
public:
    // Made with std::make_shared. A navigation takes `navigation_ms` from its start until its document
    // replaces the old one; `loaded` is called with the number of each document that has loaded (counted over
    // the whole run).
    // The runtime's error page after a renderer's exit is announced as `error_page` says.
    Page(ComPtr<WebView> web_view, unsigned navigation_ms, ErrorPage error_page, unsigned report_ms,
         std::function<void(int)> loaded)
        : m_web_view(std::move(web_view)), m_navigation_ms(navigation_ms), m_error_page(error_page),
          m_report_ms(report_ms), m_loaded(std::move(loaded)) {}

    // A navigation, started by the host (a navigation or a reload) or by the page itself (a link, a script):
    // NavigationStarting, and if the host lets it go ahead the old document goes at once; later (once the
    // renderer answers) the new document's content loads (ContentLoading, the document's own request) and
    // the navigation completes, or with `fails` an error page loads and the navigation fails with that
    // status.
    void load(const std::wstring& uri, bool user_initiated,
              std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> fails = std::nullopt);
    void request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
    void post_message(const std::wstring& source, const std::wstring& message_json);
    void open_new_window(const std::wstring& uri);
    // The document's renderer has exited: the document is gone until the next navigation.
    void lose_document();
    // The runtime's own error page after the renderer's exit, announced as the scenario says: an error page
    // loads, and its navigation (which the host did not start) fails; or nothing is said of it.
    void show_error_page();
    // Whether the error page's navigation starts before the host hears of the renderer's exit.
    bool error_page_starts_first() const { return m_error_page == ErrorPage::starts; }
    // The renderer stops answering for `ms`: reported every `report_ms` meanwhile, to every web view it
    // serves. Unless it `answers` then, it stays hung until it exits.
    void hang(unsigned ms, bool answers);

    WebView& web_view() const { return *m_web_view.Get(); }

private:
    void commit(const std::wstring& uri, UINT64 navigation,
                std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> fails);
    void fail_navigation(const std::wstring& uri, UINT64 navigation, COREWEBVIEW2_WEB_ERROR_STATUS status);
    void report_unresponsive(UINT64 hang);
    // NavigationCompleted for a navigation that did not go ahead, or that a later one replaced.
    void cancel_navigation(UINT64 navigation, bool replaced);

    ComPtr<WebView> m_web_view;
    unsigned m_navigation_ms;
    ErrorPage m_error_page;
    unsigned m_report_ms;
    std::function<void(int)> m_loaded;
    // The navigation that has gone ahead and not yet committed, if any.
    std::optional<UINT64> m_pending;
    UINT64 m_navigations = 0;
    // Counts the hangs, so that the reports of one that has ended stop.
    UINT64 m_hangs = 0;
    // Whether a document is there to post messages: the old one still is while a navigation replaces it.
    bool m_has_document = false;
};

} // namespace webview2_double
