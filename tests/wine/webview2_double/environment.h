// ICoreWebView2Environment5 (with 2 to 4 on the way): makes the controller (with its web view and the
// scenario's page side) for the host's window, or fails as the scenario says, makes the responses the host
// serves, and runs the browser process its controllers share: it shuts down once its last controller has
// closed, and BrowserProcessExited follows once its processes have ended, after a failure as after a shut
// down.
#pragma once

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
    // The environment of the copy at `library` on the user data folder `data_folder`, whose browser has
    // claimed that folder: the browser starts with the environment.
    Environment(Scenario scenario, std::wstring data_folder, std::wstring library)
        : m_scenario(std::move(scenario)), m_data_folder(std::move(data_folder)),
          m_library(std::move(library)) {
        start_browser();
    }

    // A runtime older than BrowserProcessExited has no ICoreWebView2Environment5.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

    // The browser process has exited: new controllers cannot be made in this environment, and once its
    // processes have ended BrowserProcessExited says it failed.
    void lose_browser();
    // The host has closed `controller`: the browser shuts down once no controller is left, or on its way.
    void controller_closed(const Controller* controller);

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
    // The browser process this environment's controllers share.
    enum class Browser { none, running, shutting_down, failed };

    const char* kind() const override { return "Environment"; }
    // Completes the `request`-th controller request of the process.
    void hand_over(int request, HWND parent, HRESULT fault,
                   ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler);
    void start_browser();
    // The browser's processes end `browser_exit_ms` after it exited or began to shut down.
    void end_processes(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND how);

    Scenario m_scenario;
    std::wstring m_data_folder;
    std::wstring m_library;
    Browser m_browser = Browser::none;
    UINT32 m_browser_process_id = 0;
    // Controllers open in the browser, and requests for them that have not completed yet.
    std::vector<const Controller*> m_open;
    int m_pending = 0;
    HandlerList<ICoreWebView2BrowserProcessExitedEventHandler> m_exited;
};

} // namespace webview2_double
