#include "event_args.h"

#include "wide_text.h"

#include <nlohmann/json.hpp>

namespace webview2_double {

namespace {

HRESULT hand_out_flag(bool flag, BOOL* out) {
    if (out == nullptr)
        return E_POINTER;
    *out = flag ? TRUE : FALSE;
    return S_OK;
}

template <typename Interface> HRESULT hand_out_object(const ComPtr<Interface>& object, Interface** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = object.Get();
    if (object)
        object->AddRef();
    return S_OK;
}

} // namespace

WebResourceRequestedArgs::WebResourceRequestedArgs(ComPtr<ICoreWebView2WebResourceRequest> request,
                                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
    : m_request(std::move(request)), m_context(context) {}

HRESULT WebResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
    return hand_out_object(m_request, request);
}

HRESULT WebResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
    return hand_out_object(m_response, response);
}

HRESULT WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
    m_response = response;
    return S_OK;
}

HRESULT WebResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    if (context == nullptr)
        return E_POINTER;
    *context = m_context;
    return S_OK;
}

NavigationStartingArgs::NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 navigation_id)
    : m_uri(std::move(uri)), m_user_initiated(user_initiated), m_navigation_id(navigation_id) {}

HRESULT NavigationStartingArgs::get_Uri(LPWSTR* uri) {
    return hand_out(m_uri, uri);
}

HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* user_initiated) {
    return hand_out_flag(m_user_initiated, user_initiated);
}

HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* redirected) {
    return hand_out_flag(false, redirected);
}

HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) {
    return hand_out_flag(m_cancel, cancel);
}

HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
    m_cancel = cancel != FALSE;
    return S_OK;
}

HRESULT NavigationStartingArgs::get_NavigationId(UINT64* navigation_id) {
    if (navigation_id == nullptr)
        return E_POINTER;
    *navigation_id = m_navigation_id;
    return S_OK;
}

NewWindowRequestedArgs::NewWindowRequestedArgs(std::wstring uri) : m_uri(std::move(uri)) {}

HRESULT NewWindowRequestedArgs::get_Uri(LPWSTR* uri) {
    return hand_out(m_uri, uri);
}

HRESULT NewWindowRequestedArgs::put_NewWindow(ICoreWebView2* new_window) {
    m_new_window = new_window;
    return S_OK;
}

HRESULT NewWindowRequestedArgs::get_NewWindow(ICoreWebView2** new_window) {
    return hand_out_object(m_new_window, new_window);
}

HRESULT NewWindowRequestedArgs::put_Handled(BOOL handled) {
    m_handled = handled != FALSE;
    return S_OK;
}

HRESULT NewWindowRequestedArgs::get_Handled(BOOL* handled) {
    return hand_out_flag(m_handled, handled);
}

HRESULT NewWindowRequestedArgs::get_IsUserInitiated(BOOL* user_initiated) {
    return hand_out_flag(true, user_initiated);
}

WebMessageReceivedArgs::WebMessageReceivedArgs(std::wstring source, std::wstring message_json)
    : m_source(std::move(source)), m_message_json(std::move(message_json)) {}

HRESULT WebMessageReceivedArgs::get_Source(LPWSTR* source) {
    return hand_out(m_source, source);
}

HRESULT WebMessageReceivedArgs::get_WebMessageAsJson(LPWSTR* message_json) {
    return hand_out(m_message_json, message_json);
}

// As the runtime does: the text of a message that is a JSON string, E_INVALIDARG for any other message.
HRESULT WebMessageReceivedArgs::TryGetWebMessageAsString(LPWSTR* message) {
    if (message == nullptr)
        return E_POINTER;
    *message = nullptr;
    const auto parsed = nlohmann::json::parse(utf8(m_message_json), nullptr, false);
    if (!parsed.is_string())
        return E_INVALIDARG;
    return hand_out(wide(parsed.get<std::string>()), message);
}

HRESULT ContentLoadingArgs::get_IsErrorPage(BOOL* error_page) {
    return hand_out_flag(m_error_page, error_page);
}

HRESULT ContentLoadingArgs::get_NavigationId(UINT64* navigation_id) {
    if (navigation_id == nullptr)
        return E_POINTER;
    *navigation_id = m_navigation_id;
    return S_OK;
}

HRESULT NavigationCompletedArgs::get_IsSuccess(BOOL* success) {
    return hand_out_flag(m_succeeded, success);
}

HRESULT NavigationCompletedArgs::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) {
    if (status == nullptr)
        return E_POINTER;
    *status = m_status;
    return S_OK;
}

HRESULT NavigationCompletedArgs::get_NavigationId(UINT64* navigation_id) {
    if (navigation_id == nullptr)
        return E_POINTER;
    *navigation_id = m_navigation_id;
    return S_OK;
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* failed_kind) {
    if (failed_kind == nullptr)
        return E_POINTER;
    *failed_kind = m_kind;
    return S_OK;
}

// An unresponsive renderer is reported as such; a process that exited is reported as crashed.
HRESULT ProcessFailedArgs::get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) {
    if (reason == nullptr)
        return E_POINTER;
    *reason = m_kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                  ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE
                  : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
    return S_OK;
}

HRESULT ProcessFailedArgs::get_ExitCode(int* exit_code) {
    if (exit_code == nullptr)
        return E_POINTER;
    // STATUS_ACCESS_VIOLATION for a process that crashed; STILL_ACTIVE, as the runtime documents, for a
    // renderer that is still there but does not respond.
    *exit_code = m_kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                     ? static_cast<int>(STILL_ACTIVE)
                     : static_cast<int>(0xC0000005);
    return S_OK;
}

HRESULT ProcessFailedArgs::get_ProcessDescription(LPWSTR* description) {
    return hand_out(L"", description);
}

HRESULT BrowserProcessExitedArgs::get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) {
    if (value == nullptr)
        return E_POINTER;
    *value = m_exit_kind;
    return S_OK;
}

HRESULT BrowserProcessExitedArgs::get_BrowserProcessId(UINT32* value) {
    if (value == nullptr)
        return E_POINTER;
    *value = m_process_id;
    return S_OK;
}

} // namespace webview2_double
