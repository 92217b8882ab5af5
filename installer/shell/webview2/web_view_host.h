// The web view in the setup window: created from the runtime's environment, locked to the page's origin,
// serving the embedded page and carrying its messages, and brought back when the runtime's processes fail.
// The runtime's callbacks only note what happened and post it to the window's message loop, where the work
// it calls for runs.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <wrl/client.h>

#include "../../src/expected.h"
#include "../shell_config.h"
#include "page_messenger.h"
#include "page_server.h"
#include "restart_budget.h"
#include "script_bridge.h"
#include "setup_window.h"
#include "ui_thread.h"

namespace quillmark::shell::webview2 {

class WebViewHost {
public:
    using Failure = std::function<void(std::string)>;
    // Asks the runtime for a fresh environment, which comes back through create().
    using Renewal = std::function<void()>;

    WebViewHost(const ShellConfig& config, SetupWindow& window, const UiThread& ui, PageMessenger& messenger,
                ScriptBridge& bridge, Renewal renew_environment);
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // Creates a web view in the window, sets it up and opens the start page; `failed` gets a description
    // when the web view cannot be created or set up, or cannot be brought back after its processes have
    // failed. Called at start and again with each fresh environment.
    void create(Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment, Failure failed);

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
    // Listens for the end of the browser process of the environment just given, where the runtime tells it.
    void watch_browser_exit();
    void browser_exited(unsigned environment);
    void adopt(HRESULT created, Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller);
    Expected<Unit, std::string> set_up();
    Expected<Unit, std::string> apply_settings();
    Expected<Unit, std::string> guard_origin();
    Expected<Unit, std::string> follow_documents();
    Expected<Unit, std::string> serve_page();
    Expected<Unit, std::string> watch_processes();
    void open_start_page(HRESULT script_added);
    // Brings the web view back after its browser or the page's renderer has exited, or gives up.
    void recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // The page's renderer does not respond: its messages wait, and a script asks when it answers again.
    void wait_for_page();
    void ask_page();
    // Counts a report of the hang and times its silence; false once the setup has given up.
    bool note_report();
    void page_answered(unsigned hang, bool answered);
    void reports_stopped(unsigned hang, unsigned report);
    // The hang has ended: the page's messages go to it again.
    void page_responding();
    void hang_too_long(unsigned hang);
    // The navigation that was to load the page failed: it is loaded again, within the budget.
    void page_not_loaded(COREWEBVIEW2_WEB_ERROR_STATUS status);
    void reload();
    // Closes the web view and makes a new one from a fresh environment, once the browser's processes have
    // ended (or have had time to).
    void renew_web_view();
    void request_environment();
    // Makes a new web view from the same environment, then closes the old one.
    void remake_web_view();
    // A web view is being made, from the request for it (or for its environment) until its first page has
    // loaded; one that takes too long counts as a failure and is made again from a fresh environment.
    void start_creation();
    void creation_too_long();
    void close_controllers();
    // Whether the web view `generation` counts is still the current one, and the setup has not given up.
    bool is_current(unsigned generation) const;
    // Runs `work` from the message loop if the web view `generation` counts is still the current one. Each
    // handler takes the generation of the web view it was registered with, so that a late callback of a web
    // view that has been replaced does nothing.
    void later(unsigned generation, std::function<void()> work);
    // Runs `work` from the message loop, or ends the setup when it cannot be queued.
    void post(std::function<void()> work);
    // Runs `work` from the message loop once `delay` has passed, unless the setup has given up by then;
    // false, having ended the setup, when the window cannot time `what`.
    bool after(std::chrono::milliseconds delay, std::string_view what, std::function<void()> work);
    // The web view's first page has loaded: it shows, and takes the focus, unless the window is minimised.
    void first_shown();
    // Ends the setup once the budget is spent, saying which failures spent it.
    void give_up(const std::string& since);
    void fail(std::string why);

    const ShellConfig& m_config;
    SetupWindow& m_window;
    const UiThread& m_ui;
    PageMessenger& m_messenger;
    ScriptBridge& m_bridge;
    Renewal m_renew_environment;
    PageServer m_server;
    Failure m_failed;
    bool m_given_up = false;
    // Whether the current web view has loaded its first page and is shown (unless the window is minimised).
    bool m_page_shown = false;
    // The third failure of the web view's processes (or of loading the page) within a minute is one too many.
    RestartBudget m_recoveries{3, std::chrono::minutes(1)};
    // A hang of the page's renderer, from its first report until the page answers again: one failure.
    struct Hang {
        unsigned number;
        // Whether the budget had room for this failure, so the web view may be made again for it.
        bool may_remake;
        // When the budget counted it.
        RestartBudget::Clock::time_point counted_at;
        // Whether a script is on its way to the page.
        bool asking = false;
        // The runtime's reports of the hang so far, the time of the last one and the longest gap between two.
        unsigned reports = 0;
        RestartBudget::Clock::time_point last_report{};
        RestartBudget::Clock::duration longest_gap{};
    };
    std::optional<Hang> m_hang;
    unsigned m_hangs = 0;
    // The navigation that is loading the page, from its start (which the shell let go ahead) until it
    // completes.
    std::optional<UINT64> m_loading;
    // The navigations the shell has asked the web view for that have not started yet.
    unsigned m_navigations_asked = 0;
    // Counts the web views made, so that work posted for one that has gone is dropped.
    unsigned m_generation = 0;
    // The web view being made, numbered, until its first page has loaded.
    std::optional<unsigned> m_creating;
    unsigned m_creations = 0;
    // Counts the environments given, so that news of the browser of one that has gone is dropped; whether
    // the runtime tells when the current one's browser processes have ended, and whether they have.
    unsigned m_environments = 0;
    bool m_exit_watched = false;
    bool m_browser_exited = false;
    // Whether a renewal waits for the browser's processes to end.
    bool m_awaiting_exit = false;
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
    // The web view a new one replaces, kept until the new one exists so that the browser goes on.
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_retiring;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> m_web_view;
};

} // namespace quillmark::shell::webview2
