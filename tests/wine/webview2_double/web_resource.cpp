#include "web_resource.h"

#include "wide_text.h"

namespace webview2_double {

namespace {

HRESULT hand_out_stream(const ComPtr<IStream>& stream, IStream** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = stream.Get();
    if (stream)
        stream->AddRef();
    return S_OK;
}

} // namespace

WebResourceRequest::WebResourceRequest(std::wstring uri, std::wstring method, ComPtr<IStream> content)
    : m_uri(std::move(uri)), m_method(std::move(method)), m_content(std::move(content)) {}

HRESULT WebResourceRequest::get_Uri(LPWSTR* uri) {
    return hand_out(m_uri, uri);
}

HRESULT WebResourceRequest::put_Uri(LPCWSTR uri) {
    if (uri == nullptr)
        return E_INVALIDARG;
    m_uri = uri;
    record({{"call", "WebResourceRequest.put_Uri"}, {"uri", utf8(m_uri)}});
    return S_OK;
}

HRESULT WebResourceRequest::get_Method(LPWSTR* method) {
    return hand_out(m_method, method);
}

HRESULT WebResourceRequest::put_Method(LPCWSTR method) {
    if (method == nullptr)
        return E_INVALIDARG;
    m_method = method;
    record({{"call", "WebResourceRequest.put_Method"}, {"method", utf8(m_method)}});
    return S_OK;
}

HRESULT WebResourceRequest::get_Content(IStream** content) {
    return hand_out_stream(m_content, content);
}

HRESULT WebResourceRequest::put_Content(IStream* content) {
    m_content = content;
    record({{"call", "WebResourceRequest.put_Content"}});
    return S_OK;
}

WebResourceResponse::WebResourceResponse(ComPtr<IStream> content, int status, std::wstring reason,
                                         std::wstring headers)
    : m_content(std::move(content)), m_status(status), m_reason(std::move(reason)),
      m_headers(std::move(headers)) {}

HRESULT WebResourceResponse::get_Content(IStream** content) {
    return hand_out_stream(m_content, content);
}

HRESULT WebResourceResponse::put_Content(IStream* content) {
    m_content = content;
    return S_OK;
}

HRESULT WebResourceResponse::get_StatusCode(int* status) {
    if (status == nullptr)
        return E_POINTER;
    *status = m_status;
    return S_OK;
}

HRESULT WebResourceResponse::put_StatusCode(int status) {
    m_status = status;
    return S_OK;
}

HRESULT WebResourceResponse::get_ReasonPhrase(LPWSTR* reason) {
    return hand_out(m_reason, reason);
}

HRESULT WebResourceResponse::put_ReasonPhrase(LPCWSTR reason) {
    if (reason == nullptr)
        return E_INVALIDARG;
    m_reason = reason;
    return S_OK;
}

std::optional<std::vector<std::uint8_t>> WebResourceResponse::read_body() const {
    std::vector<std::uint8_t> body;
    if (!m_content)
        return body;
    std::uint8_t chunk[16384];
    for (;;) {
        ULONG got = 0;
        const HRESULT result = m_content->Read(chunk, sizeof chunk, &got);
        if (FAILED(result))
            return std::nullopt;
        body.insert(body.end(), chunk, chunk + got);
        if (result == S_FALSE || got == 0)
            return body;
    }
}

} // namespace webview2_double
