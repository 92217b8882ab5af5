// ICoreWebView2Environment: makes the controller (with its web view and the scenario's page side) for the
// host's window, or fails as the scenario says, and makes the responses the host serves.
#pragma once

#include "com_object.h"
#include "scenario.h"

#include "WebView2.h"

namespace webview2_double {

class Environment final : public ComObject<ICoreWebView2Environment, &IID_ICoreWebView2Environment> {
public:
    explicit Environment(Scenario scenario) : m_scenario(std::move(scenario)) {}

    // The browser process has gone: new controllers cannot be made in this environment.
    void lose_browser() { m_browser_gone = true; }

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

    Scenario m_scenario;
    bool m_browser_gone = false;
};

} // namespace webview2_double
