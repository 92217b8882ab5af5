// ICoreWebView2Environment5 (with 2 to 4 on the way): makes the controller (with its web view and the
// scenario's page side) for the host's window, or fails as the scenario says, and makes the responses the
// host serves. Its controllers live in the browser of its user data folder (browser.h), which other
// environments on that folder share; BrowserProcessExited tells of that browser's end.
#pragma once

#include "browser.h"
#include "com_object.h"
#include "handler_list.h"
#include "scenario.h"

#include "WebView2.h"

#include <vector>

namespace webview2_double {

class Controller;
class WebView;

class Environment final : public ComObject<ICoreWebView2Environment5, &IID_ICoreWebView2Environment,
                                           &IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
                                           &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5> {
public:
    // The environment of the copy at `library` on the user data folder `data_folder`.
    Environment(Scenario scenario, std::wstring data_folder, std::wstring library)
        : m_scenario(std::move(scenario)), m_data_folder(std::move(data_folder)),
          m_library(std::move(library)) {}

    // The environment's controllers live in `browser` from now on.
    void use_browser(std::shared_ptr<Browser> browser);

    // A runtime older than BrowserProcessExited has no ICoreWebView2Environment5.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

    // The browser process has exited: new controllers cannot be made in this environment, nor in any other
    // on that browser. Returns every controller the browser held, in whichever environment.
    std::vector<ComPtr<Controller>> lose_browser();
    // The processes of `browser` have ended: BrowserProcessExited, with `args`; a later request starts or
    // joins another browser, unless this one failed.
    void browser_ended(const Browser* browser, ICoreWebView2BrowserProcessExitedEventArgs* args);
    std::size_t exit_handlers() const { return m_exited.size(); }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override;

    // Outside what the double plays.
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
        return unsupported(kind(), "add_NewBrowserVersionAvailable");
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
        return unsupported(kind(), "remove_NewBrowserVersionAvailable");
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                       ICoreWebView2WebResourceRequest**) override {
        return unsupported(kind(), "CreateWebResourceRequest");
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
        HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
        return unsupported(kind(), "CreateCoreWebView2CompositionController");
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {
        return unsupported(kind(), "CreateCoreWebView2PointerInfo");
    }
    HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override {
        return unsupported(kind(), "GetAutomationProviderForWindow");
    }

private:
    const char* kind() const override { return "Environment"; }
    // Completes the `request`-th controller request of the process, made in `browser`.
    void hand_over(int request, HWND parent, HRESULT fault, std::shared_ptr<Browser> browser,
                   ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler);

    Scenario m_scenario;
    std::wstring m_data_folder;
    std::wstring m_library;
    // The browser in use, null once its processes have ended; whether a browser of it failed.
    std::shared_ptr<Browser> m_browser;
    bool m_browser_failed = false;
    HandlerList<ICoreWebView2BrowserProcessExitedEventHandler> m_exited;
};

} // namespace webview2_double
