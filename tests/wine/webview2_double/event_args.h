// The arguments of the events the page side raises: a resource request, a navigation starting, its content
// loading and its completion, a new-window request, a web message and a failed process. After the host's
// handlers have run, the double reads back what they set.
#pragma once

#include "com_object.h"

#include "WebView2.h"

#include <string>

namespace webview2_double {

class WebResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs,
                                                        &IID_ICoreWebView2WebResourceRequestedEventArgs> {
public:
    WebResourceRequestedArgs(ComPtr<ICoreWebView2WebResourceRequest> request,
                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
        return unsupported(kind(), "GetDeferral");
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;

    // The response the host put, or null when it left the request to the network.
    const ComPtr<ICoreWebView2WebResourceResponse>& response() const { return m_response; }

private:
    const char* kind() const override { return "WebResourceRequestedEventArgs"; }

    ComPtr<ICoreWebView2WebResourceRequest> m_request;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
    ComPtr<ICoreWebView2WebResourceResponse> m_response;
};

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs,
                                                      &IID_ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 navigation_id);

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override;
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
        return unsupported(kind(), "get_RequestHeaders");
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) override;

    bool cancelled() const { return m_cancel; }

private:
    const char* kind() const override { return "NavigationStartingEventArgs"; }

    std::wstring m_uri;
    bool m_user_initiated;
    UINT64 m_navigation_id;
    bool m_cancel = false;
};

class NewWindowRequestedArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs,
                                                      &IID_ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowRequestedArgs(std::wstring uri);

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) override;
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override;
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
        return unsupported(kind(), "GetDeferral");
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
        return unsupported(kind(), "get_WindowFeatures");
    }

    bool handled() const { return m_handled; }
    bool has_new_window() const { return static_cast<bool>(m_new_window); }

private:
    const char* kind() const override { return "NewWindowRequestedEventArgs"; }

    std::wstring m_uri;
    ComPtr<ICoreWebView2> m_new_window;
    bool m_handled = false;
};

class WebMessageReceivedArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs,
                                                      &IID_ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageReceivedArgs(std::wstring source, std::wstring message_json);

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* message_json) override;
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override;

private:
    const char* kind() const override { return "WebMessageReceivedEventArgs"; }

    std::wstring m_source;
    std::wstring m_message_json;
};

class ContentLoadingArgs final
    : public ComObject<ICoreWebView2ContentLoadingEventArgs, &IID_ICoreWebView2ContentLoadingEventArgs> {
public:
    ContentLoadingArgs(UINT64 navigation_id, bool error_page)
        : m_navigation_id(navigation_id), m_error_page(error_page) {}

    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error_page) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) override;

private:
    const char* kind() const override { return "ContentLoadingEventArgs"; }

    UINT64 m_navigation_id;
    bool m_error_page;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs,
                                                       &IID_ICoreWebView2NavigationCompletedEventArgs> {
public:
    // A navigation that succeeded has the status UNKNOWN, as the runtime gives it.
    NavigationCompletedArgs(UINT64 navigation_id, bool succeeded, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : m_navigation_id(navigation_id), m_succeeded(succeeded), m_status(status) {}

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override;
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) override;

private:
    const char* kind() const override { return "NavigationCompletedEventArgs"; }

    UINT64 m_navigation_id;
    bool m_succeeded;
    COREWEBVIEW2_WEB_ERROR_STATUS m_status;
};

// The failed process's kind, and as the runtime reports them the reason and exit code that go with it.
class ProcessFailedArgs final
    : public ComObject<ICoreWebView2ProcessFailedEventArgs2, &IID_ICoreWebView2ProcessFailedEventArgs,
                       &IID_ICoreWebView2ProcessFailedEventArgs2> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND failed_kind) : m_kind(failed_kind) {}

    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* failed_kind) override;
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override;
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* exit_code) override;
    HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override;
    HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection**) override {
        return unsupported(kind(), "get_FrameInfosForFailedProcess");
    }

private:
    const char* kind() const override { return "ProcessFailedEventArgs"; }

    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

// How the browser process of an environment ended, once all of its processes have.
class BrowserProcessExitedArgs final : public ComObject<ICoreWebView2BrowserProcessExitedEventArgs,
                                                        &IID_ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    BrowserProcessExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND exit_kind, UINT32 process_id)
        : m_exit_kind(exit_kind), m_process_id(process_id) {}

    HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override;

private:
    const char* kind() const override { return "BrowserProcessExitedEventArgs"; }

    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND m_exit_kind;
    UINT32 m_process_id;
};

} // namespace webview2_double
