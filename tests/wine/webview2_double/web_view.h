// ICoreWebView2: what the host sets on the web view (settings, injected scripts, resource filters, event
// handlers, messages it posts, navigations it starts or reloads), and the entry points through which the page
// side raises the web view's events. Methods outside what a setup host needs answer E_NOTIMPL and are
// recorded.
#pragma once

#include "com_object.h"
#include "handler_list.h"
#include "scenario.h"
#include "settings.h"

#include "WebView2.h"

#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace webview2_double {

class WebView final : public ComObject<ICoreWebView2, &IID_ICoreWebView2> {
public:
    // Where a navigation the host starts goes: its address, and the status it fails with in its completion.
    using Navigation = std::function<void(std::wstring, std::optional<COREWEBVIEW2_WEB_ERROR_STATUS>)>;

    // The host's navigations fail as `navigation_fault` says; completions of
    // AddScriptToExecuteOnDocumentCreated come `script_added_after_ms` after the call.
    WebView(NavigationFault navigation_fault, unsigned script_added_after_ms, ScriptOutcome script_outcome);

    // Page side. Events raised once the web view is closed reach no handler.
    bool intercepts(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;
    void raise_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    void raise_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    void raise_content_loading(ICoreWebView2ContentLoadingEventArgs* args);
    void raise_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    void raise_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
    void raise_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    // False when the host switched web messages off: the message is then not delivered.
    bool raise_web_message_received(ICoreWebView2WebMessageReceivedEventArgs* args);
    void set_source(std::wstring uri) { m_source = std::move(uri); }
    const std::wstring& source() const { return m_source; }
    // The document that the host's messages reach, 0 while there is none: a navigation is replacing it or
    // its renderer has gone. Messages posted meanwhile are accepted and lost, as the runtime loses them.
    void set_document(int document) { m_document = document; }
    int document() const { return m_document; }
    // Called with each message delivered to a document, with the document's number.
    void on_delivered(std::function<void(int, const nlohmann::json&)> delivered) {
        m_delivered = std::move(delivered);
    }
    // Called (from the message loop) with each navigation the host starts or reloads.
    void on_navigate(Navigation navigate) { m_navigate = std::move(navigate); }
    bool closed() const { return m_closed; }
    // While the page's renderer hangs, the messages the host posts and its scripts wait for it; they reach
    // the document, if it is still there, once the hang has ended.
    void set_hung(bool hung);
    bool hung() const { return m_hung; }
    // `other` shares this web view's hung renderer: it hangs until this one's hang ends.
    void share_hang_with(ComPtr<WebView> other);
    const std::vector<ComPtr<WebView>>& sharing_hang() const { return m_sharing_hang; }
    // The browser process has gone: every later call fails, and only the ProcessFailed handlers are kept,
    // for the event that tells the host.
    void lose_browser();
    // The controller closed: every handler is released and later calls fail.
    void close();

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message_json) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE
    RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;

    // Outside what the double plays.
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return left_out("NavigateToString"); }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                                EventRegistrationToken*) override {
        return left_out("add_SourceChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
        return left_out("remove_SourceChanged");
    }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                                 EventRegistrationToken*) override {
        return left_out("add_HistoryChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
        return left_out("remove_HistoryChanged");
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                          EventRegistrationToken*) override {
        return left_out("add_FrameNavigationStarting");
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
        return left_out("remove_FrameNavigationStarting");
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                           EventRegistrationToken*) override {
        return left_out("add_FrameNavigationCompleted");
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
        return left_out("remove_FrameNavigationCompleted");
    }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                      EventRegistrationToken*) override {
        return left_out("add_ScriptDialogOpening");
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
        return left_out("remove_ScriptDialogOpening");
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                      EventRegistrationToken*) override {
        return left_out("add_PermissionRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
        return left_out("remove_PermissionRequested");
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
        return left_out("RemoveScriptToExecuteOnDocumentCreated");
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override {
        return left_out("CapturePreview");
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override {
        return left_out("PostWebMessageAsString");
    }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        return left_out("CallDevToolsProtocolMethod");
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override {
        return left_out("get_BrowserProcessId");
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return left_out("get_CanGoBack"); }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return left_out("get_CanGoForward"); }
    HRESULT STDMETHODCALLTYPE GoBack() override { return left_out("GoBack"); }
    HRESULT STDMETHODCALLTYPE GoForward() override { return left_out("GoForward"); }
    HRESULT STDMETHODCALLTYPE
    GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
        return left_out("GetDevToolsProtocolEventReceiver");
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return left_out("Stop"); }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                       EventRegistrationToken*) override {
        return left_out("add_DocumentTitleChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
        return left_out("remove_DocumentTitleChanged");
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return left_out("get_DocumentTitle"); }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
        return left_out("AddHostObjectToScript");
    }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
        return left_out("RemoveHostObjectFromScript");
    }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return left_out("OpenDevToolsWindow"); }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override {
        return left_out("add_ContainsFullScreenElementChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
        return left_out("remove_ContainsFullScreenElementChanged");
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override {
        return left_out("get_ContainsFullScreenElement");
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                       EventRegistrationToken*) override {
        return left_out("add_WindowCloseRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
        return left_out("remove_WindowCloseRequested");
    }

private:
    const char* kind() const override { return "WebView"; }
    HRESULT left_out(const char* method) const { return unsupported(kind(), method); }
    // Records a call of the host; false (the call then fails) once the web view is closed.
    bool accept_call(nlohmann::json entry) const;
    HRESULT start_navigation(const char* call, std::wstring address);
    void deliver(int document, const std::string& text, const nlohmann::json& message);
    void complete_script(ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler);

    struct Filter {
        std::wstring pattern;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };

    ComPtr<Settings> m_settings;
    std::wstring m_source = L"about:blank";
    std::vector<Filter> m_filters;
    std::function<void(int, const nlohmann::json&)> m_delivered;
    Navigation m_navigate;
    NavigationFault m_navigation_fault;
    int m_document = 0;
    bool m_closed = false;
    unsigned m_script_added_after_ms;
    ScriptOutcome m_script_outcome;
    bool m_hung = false;
    // The web views that share this one's hung renderer.
    std::vector<ComPtr<WebView>> m_sharing_hang;
    struct Held {
        int document;
        std::string text;
        nlohmann::json message;
    };
    // What the host posted while the renderer hung.
    std::deque<Held> m_held;
    int m_scripts_added = 0;
    HandlerList<ICoreWebView2NavigationStartingEventHandler> m_navigation_starting;
    HandlerList<ICoreWebView2WebMessageReceivedEventHandler> m_web_message_received;
    HandlerList<ICoreWebView2NewWindowRequestedEventHandler> m_new_window_requested;
    HandlerList<ICoreWebView2WebResourceRequestedEventHandler> m_web_resource_requested;
    HandlerList<ICoreWebView2ContentLoadingEventHandler> m_content_loading;
    HandlerList<ICoreWebView2NavigationCompletedEventHandler> m_navigation_completed;
    HandlerList<ICoreWebView2ProcessFailedEventHandler> m_process_failed;
};

} // namespace webview2_double
