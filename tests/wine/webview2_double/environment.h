// ICoreWebView2Environment: makes the controller (with its web view and the scenario's page side) for the
// host's window, and the responses the host serves.
#pragma once

#include "com_object.h"
#include "scenario.h"

#include "WebView2.h"

namespace webview2_double {

class Environment final : public ComObject<ICoreWebView2Environment, &IID_ICoreWebView2Environment> {
public:
    // `controller_held_until` names a file whose existence releases each controller (empty: none).
    Environment(std::vector<nlohmann::json> steps, std::wstring controller_held_until)
        : m_steps(std::move(steps)), m_controller_held_until(std::move(controller_held_until)) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
        return unsupported(kind(), "add_NewBrowserVersionAvailable");
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
        return unsupported(kind(), "remove_NewBrowserVersionAvailable");
    }

private:
    const char* kind() const override { return "Environment"; }

    std::vector<nlohmann::json> m_steps;
    std::wstring m_controller_held_until;
};

} // namespace webview2_double
