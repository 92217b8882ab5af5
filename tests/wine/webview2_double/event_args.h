// The arguments of the four events the page side raises: a resource request, a navigation, a new-window
// request and a web message. After the host's handlers have run, the double reads back what they set.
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

} // namespace webview2_double
