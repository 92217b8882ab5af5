#include "page_server.h"

#include <shlwapi.h>

#include <wrl/client.h>

#include "../page_response.h"
#include "co_task_string.h"
#include "page_origin.h"
#include "utf16.h"

namespace quillmark::shell::webview2 {

using Microsoft::WRL::ComPtr;

namespace {

// The runtime takes a response's headers as one text, a "Name: value" line each, separated by CRLF.
std::string header_lines(const std::vector<PageHeader>& headers) {
    std::string lines;
    for (const PageHeader& header : headers)
        lines += (lines.empty() ? "" : "\r\n") + header.name + ": " + header.value;
    return lines;
}

} // namespace

HRESULT PageServer::serve(ICoreWebView2Environment* environment,
                          ICoreWebView2WebResourceRequestedEventArgs* args) const {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskString address;
    if (HRESULT result = args->get_Request(&request); FAILED(result))
        return result;
    if (HRESULT result = request->get_Uri(address.out()); FAILED(result))
        return result;

    const PageResponse answer =
        page_response(m_assets, page_origin, win32::utf8_from_wide(address.view()), m_content_policy);
    ComPtr<IStream> body;
    body.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                    static_cast<UINT>(answer.body.size())));
    if (!body)
        return E_OUTOFMEMORY;
    const std::wstring reason = win32::wide_from_utf8(answer.reason).value_or(L"");
    const std::wstring headers = win32::wide_from_utf8(header_lines(answer.headers)).value_or(L"");
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (HRESULT result = environment->CreateWebResourceResponse(body.Get(), answer.status, reason.c_str(),
                                                                headers.c_str(), &response);
        FAILED(result))
        return result;
    return args->put_Response(response.Get());
}

} // namespace quillmark::shell::webview2
