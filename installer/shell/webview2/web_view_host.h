// The web view in the setup window: created from the runtime's environment, locked to the page's origin,
// serving the embedded page and carrying its messages, and brought back when the runtime's processes fail, as
// the recovery policy (page_recovery.h) decides. The runtime's callbacks only note what happened and post it
// to the window's message loop, where the work it calls for runs.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <functional>
#include <string>

#include <wrl/client.h>

#include "../../src/expected.h"
#include "../shell_config.h"
#include "page_messenger.h"
#include "page_recovery.h"
#include "page_server.h"
#include "script_bridge.h"
#include "setup_window.h"
#include "ui_thread.h"

namespace quillmark::shell::webview2 {

class WebViewHost {
public:
    using Failure = std::function<void(std::string)>;
    // Asks the runtime for a fresh environment, which comes back through create() or refused().
    using Renewal = std::function<void()>;

    // The environment is asked for already. `failed` gets a description when the web view cannot be created
    // or set up, or cannot be brought back after its processes have failed.
    WebViewHost(const ShellConfig& config, SetupWindow& window, const UiThread& ui, PageMessenger& messenger,
                ScriptBridge& bridge, Renewal renew_environment, Failure failed);
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // The environment asked for, at start or for a renewal: a web view is made from it in the window, set up,
    // and opens the start page.
    void create(Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment);
    // The runtime refused the environment asked for; `why` tells it.
    void refused(HRESULT result, std::string why);

    // Keeps the web view covering the window's client area.
    void fit_to_window();
    // Tells the runtime that the window has moved, so that its popups and accessibility follow it.
    void window_moved();
    // Shows the web view, or hides it while the window is minimised; it first shows once its page has loaded.
    void show(bool visible);
    void take_focus();
    // Lets the runtime release the web view; called as the window goes.
    void close();
    // The setup is ending otherwise (the missing-runtime dialog shows): nothing is brought back any more.
    void stop();

private:
    using Attempt = PageRecovery::Attempt;

    // Does what the recovery policy asks.
    void perform(const PageRecovery::Actions& actions);
    void perform(const PageRecovery::Action& action);
    // Listens for the end of the browser process of the environment just given, where the runtime tells it;
    // false where it does not.
    bool watch_browser_exit();
    void make_web_view(Attempt attempt);
    // The runtime would not make the web view `attempt` counts; `why` tells it.
    void creation_refused(Attempt attempt, HRESULT why);
    void adopt(Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller);
    Expected<Unit, std::string> set_up(Attempt attempt);
    Expected<Unit, std::string> apply_settings();
    Expected<Unit, std::string> guard_origin(Attempt attempt);
    Expected<Unit, std::string> follow_documents(Attempt attempt);
    Expected<Unit, std::string> serve_page(Attempt attempt);
    Expected<Unit, std::string> watch_processes(Attempt attempt);
    void open_start_page(Attempt attempt, HRESULT script_added);
    void page_completed(Attempt attempt, UINT64 navigation, bool loaded,
                        COREWEBVIEW2_WEB_ERROR_STATUS status);
    void reload();
    // Runs a script in the page: its completion is the page's renderer answering.
    void ask_page(PageRecovery::Bound probe);
    void close_controllers();
    // Runs `work` from the message loop if the web view `attempt` counts is still the current one. Each
    // handler takes the attempt of the web view it was registered with, so that a late callback of a web view
    // that has been replaced does nothing.
    void run_if_current(Attempt attempt, std::function<void()> work);
    // Runs `work` from the message loop, or ends the setup when it cannot be queued.
    void queue_on_loop(std::function<void()> work);
    // Hands `bound` back to the policy once `delay` has passed, or ends the setup when the window cannot time
    // it.
    void start_timer(PageRecovery::Bound bound, std::chrono::milliseconds delay);
    // The web view's first page has loaded: it shows, and takes the focus, unless the window is minimised.
    void first_shown();
    void fail(std::string why);

    const ShellConfig& m_config;
    SetupWindow& m_window;
    const UiThread& m_ui;
    PageMessenger& m_messenger;
    ScriptBridge& m_bridge;
    Renewal m_renew_environment;
    Failure m_failed;
    PageServer m_server;
    PageRecovery m_recovery;
    bool m_given_up = false;
    // Whether the current web view has loaded its first page and is shown (unless the window is minimised).
    bool m_page_shown = false;
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
    // The web view the runtime has just handed over, while the policy says whether it is taken.
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_handed_over;
    // The web view a new one replaces, kept until the new one exists so that the browser goes on.
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_retiring;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> m_web_view;
};

} // namespace quillmark::shell::webview2
