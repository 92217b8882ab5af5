// A request the page makes and the response the host builds for it (CreateWebResourceResponse). Bodies
// travel as IStream: a request body as a memory stream (SHCreateMemStream), a response body as whatever
// stream the host hands over, read from its current position to the end.
#pragma once

#include "com_object.h"

#include "WebView2.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webview2_double {

class WebResourceRequest final
    : public ComObject<ICoreWebView2WebResourceRequest, &IID_ICoreWebView2WebResourceRequest> {
public:
    WebResourceRequest(std::wstring uri, std::wstring method, ComPtr<IStream> content);

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override;
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
        return unsupported(kind(), "get_Headers");
    }

private:
    const char* kind() const override { return "WebResourceRequest"; }

    std::wstring m_uri;
    std::wstring m_method;
    ComPtr<IStream> m_content;
};

class WebResourceResponse final
    : public ComObject<ICoreWebView2WebResourceResponse, &IID_ICoreWebView2WebResourceResponse> {
public:
    WebResourceResponse(ComPtr<IStream> content, int status, std::wstring reason, std::wstring headers);

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
        return unsupported(kind(), "get_Headers");
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

    // What the page receives: status, reason, the header text as given, and the body bytes (nothing when the
    // stream fails to read).
    int status() const { return m_status; }
    const std::wstring& reason() const { return m_reason; }
    const std::wstring& headers() const { return m_headers; }
    std::optional<std::vector<std::uint8_t>> read_body() const;

private:
    const char* kind() const override { return "WebResourceResponse"; }

    ComPtr<IStream> m_content;
    int m_status;
    std::wstring m_reason;
    std::wstring m_headers;
};

} // namespace webview2_double
