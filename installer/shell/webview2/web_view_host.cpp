#include "web_view_host.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "../content_policy.h"
#include "../shell_script.h"
#include "co_task_string.h"
#include "page_origin.h"
#include "utf16.h"
#include "web_view_handlers.h"
#include "web_view_scale.h"
#include "win32_error.h"

namespace quillmark::shell::webview2 {

namespace {

using Microsoft::WRL::ComPtr;

// The page talks to the shell through the web view's message channel alone, which needs no connection.
constexpr std::string_view ipc_source = "'none'";

// How long the page's renderer may go without answering before the web view is made again. The runtime
// reports a renderer that does not respond every few seconds until it responds again, and names a busy
// system among the causes: the elevated installer and a virus scanner sharing the processor can stall the
// page for many seconds, and waiting for it loses nothing. Thirty seconds is several reports long, beyond
// what a loaded machine stalls a page for, and short enough that a page stuck for good is brought back
// (into a new web view, which loads the page afresh) before the user gives up on the window.
constexpr std::chrono::seconds longest_hang{30};
// The runtime reports a renderer that does not respond "every few seconds" until it responds again: a hang
// is taken to have ended when no report has come for two of these periods, the longest gap seen between
// two reports or, before there are two, this much.
constexpr std::chrono::seconds report_period{5};
// How long making a web view may take, from the request for it (or for its environment) until its first page
// has loaded. The runtime starts in a few seconds even on a loaded machine; a browser that has stalled never
// answers, and the window would stay blank for good. Three such stalls end the setup within a minute.
constexpr std::chrono::seconds longest_creation{20};
// How long a renewal waits for the old browser's processes to end before it asks for a fresh environment on
// the same data folder. The runtime asks for that wait (a new environment made before it moves to the new
// runtime only once they have ended) but warns that another program sharing the browser keeps it running.
constexpr std::chrono::seconds longest_browser_exit{5};
// A script that evaluates to undefined: its completion is the page's renderer answering.
constexpr wchar_t answer_probe[] = L"void 0";

// `object` as the interface `id`, or null when it does not offer it.
template <typename Interface> ComPtr<Interface> query(IUnknown* object, const IID& id) {
    ComPtr<Interface> found;
    if (FAILED(object->QueryInterface(id, reinterpret_cast<void**>(found.ReleaseAndGetAddressOf()))))
        found.Reset();
    return found;
}

Expected<Unit, std::string> check(HRESULT result, std::string_view step) {
    if (FAILED(result))
        return Unexpected{std::string(step) + " failed (" + hresult_text(result) + ")"};
    return Unit{};
}

std::wstring wide_text(std::string_view text) {
    return win32::wide_from_utf8(text).value_or(L"");
}

std::string failure_name(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    return kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
               ? "the browser process exited"
               : "the page's render process exited";
}

constexpr char hang_name[] = "the page's render process stopped responding";

} // namespace

WebViewHost::WebViewHost(const ShellConfig& config, SetupWindow& window, const UiThread& ui,
                         PageMessenger& messenger, ScriptBridge& bridge, Renewal renew_environment)
    : m_config(config), m_window(window), m_ui(ui), m_messenger(messenger), m_bridge(bridge),
      m_renew_environment(std::move(renew_environment)),
      m_server(config.assets,
               page_content_policy(config.content_policy, shell_script_hash_source(), ipc_source)) {
    // The environment is on its way already: the bound holds from its request.
    start_creation();
}

bool WebViewHost::is_current(unsigned generation) const {
    return generation == m_generation && !m_given_up;
}

void WebViewHost::later(unsigned generation, std::function<void()> work) {
    post([this, generation, work = std::move(work)] {
        if (is_current(generation))
            work();
    });
}

bool WebViewHost::after(std::chrono::milliseconds delay, std::string_view what, std::function<void()> work) {
    const bool timed = m_ui.post_after(delay, [this, work = std::move(work)] {
        if (!m_given_up)
            work();
    });
    if (!timed)
        fail("the window could not time " + std::string(what) + " (" + last_error_text() + ")");
    return timed;
}

void WebViewHost::post(std::function<void()> work) {
    // What the runtime reported would be lost, and the window could be left without a page for good.
    if (!m_ui.post(std::move(work)))
        fail("the window's message queue did not take the web view's event (" + last_error_text() + ")");
}

void WebViewHost::create(ComPtr<ICoreWebView2Environment> environment, Failure failed) {
    if (m_given_up)
        return;
    ++m_generation;
    m_hang.reset();
    m_loading.reset();
    m_navigations_asked = 0;
    m_failed = std::move(failed);
    if (environment != m_environment) {
        m_environment = std::move(environment);
        watch_browser_exit();
    }
    HRESULT result = m_environment->CreateCoreWebView2Controller(
        m_window.handle(),
        ControllerCompleted::make([this, generation = m_generation](HRESULT created,
                                                                    ICoreWebView2Controller* controller) {
            post([this, generation, created, made = ComPtr<ICoreWebView2Controller>(controller)] {
                // A web view that comes too late, once another has been asked for, goes at once.
                if (!is_current(generation)) {
                    if (made)
                        made->Close();
                    return;
                }
                adopt(created, made);
            });
            return S_OK;
        }).Get());
    if (FAILED(result))
        fail("the web view could not be created (" + hresult_text(result) + ")");
}

void WebViewHost::watch_browser_exit() {
    const unsigned environment = ++m_environments;
    m_browser_exited = false;
    m_exit_watched = false;
    auto watched = query<ICoreWebView2Environment5>(m_environment.Get(), IID_ICoreWebView2Environment5);
    if (!watched)
        return;
    EventRegistrationToken token{};
    auto exited = BrowserProcessExited::make(
        [this, environment](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
            post([this, environment] { browser_exited(environment); });
            return S_OK;
        });
    m_exit_watched = SUCCEEDED(watched->add_BrowserProcessExited(exited.Get(), &token));
}

// The browser's processes have all ended, after a failure (which ProcessFailed reports, before or after
// this) or after the shell closed its last web view.
void WebViewHost::browser_exited(unsigned environment) {
    if (environment != m_environments || m_given_up)
        return;
    m_browser_exited = true;
    if (m_awaiting_exit)
        request_environment();
}

void WebViewHost::adopt(HRESULT created, ComPtr<ICoreWebView2Controller> controller) {
    if (FAILED(created) || !controller) {
        fail("the web view could not be created (" + hresult_text(FAILED(created) ? created : E_POINTER) +
             ")");
        return;
    }
    m_controller = std::move(controller);
    // The new web view holds the browser now: the one it replaces may go.
    if (m_retiring) {
        m_retiring->Close();
        m_retiring.Reset();
    }
    if (auto ready = set_up(); !ready)
        fail("the web view could not be set up: " + ready.error());
}

Expected<Unit, std::string> WebViewHost::set_up() {
    if (auto got = check(m_controller->get_CoreWebView2(&m_web_view), "get_CoreWebView2"); !got)
        return got;
    // The window's own colour shows until the page paints: set before the first navigation, which is as
    // early as the runtime takes it. Files dropped on the window never replace the page.
    if (auto coloured = query<ICoreWebView2Controller2>(m_controller.Get(), IID_ICoreWebView2Controller2)) {
        const Rgba& colour = m_config.window.background;
        coloured->put_DefaultBackgroundColor({colour.alpha, colour.red, colour.green, colour.blue});
    }
    if (auto droppable = query<ICoreWebView2Controller4>(m_controller.Get(), IID_ICoreWebView2Controller4))
        droppable->put_AllowExternalDrop(FALSE);
    for (auto step :
         {&WebViewHost::apply_settings, &WebViewHost::guard_origin, &WebViewHost::follow_documents,
          &WebViewHost::serve_page, &WebViewHost::watch_processes}) {
        if (auto done = (this->*step)(); !done)
            return done;
    }
    m_messenger.attach(m_web_view);
    fit_to_window();
    // Hidden until its first page has loaded: the window's own colour shows meanwhile, never the runtime's
    // white, however late the runtime paints the colour set above.
    m_page_shown = false;
    m_controller->put_IsVisible(FALSE);

    // The page opens once the bridge is in place for every document the web view creates.
    const std::wstring script = wide_text(shell_script());
    return check(
        m_web_view->AddScriptToExecuteOnDocumentCreated(
            script.c_str(), ScriptAdded::make([this, generation = m_generation](HRESULT added, LPCWSTR) {
                                later(generation, [this, added] { open_start_page(added); });
                                return S_OK;
                            }).Get()),
        "AddScriptToExecuteOnDocumentCreated");
}

Expected<Unit, std::string> WebViewHost::apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (auto got = check(m_web_view->get_Settings(&settings), "get_Settings"); !got)
        return got;
    for (auto [result, step] :
         {std::pair{settings->put_AreDevToolsEnabled(FALSE), "put_AreDevToolsEnabled"},
          std::pair{settings->put_IsZoomControlEnabled(FALSE), "put_IsZoomControlEnabled"},
          std::pair{settings->put_IsStatusBarEnabled(FALSE), "put_IsStatusBarEnabled"},
          std::pair{settings->put_AreDefaultContextMenusEnabled(FALSE),
                    "put_AreDefaultContextMenusEnabled"}}) {
        if (auto applied = check(result, step); !applied)
            return applied;
    }
    // Where the runtime has them: reload, print, find and the developer-tools keys do nothing, and neither
    // a pinch nor a swipe changes the zoom or leaves the page.
    if (auto keys = query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3)) {
        if (auto applied = check(keys->put_AreBrowserAcceleratorKeysEnabled(FALSE),
                                 "put_AreBrowserAcceleratorKeysEnabled");
            !applied)
            return applied;
    }
    if (auto pinch = query<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5)) {
        if (auto applied = check(pinch->put_IsPinchZoomEnabled(FALSE), "put_IsPinchZoomEnabled"); !applied)
            return applied;
    }
    if (auto swipe = query<ICoreWebView2Settings6>(settings.Get(), IID_ICoreWebView2Settings6))
        return check(swipe->put_IsSwipeNavigationEnabled(FALSE), "put_IsSwipeNavigationEnabled");
    return Unit{};
}

Expected<Unit, std::string> WebViewHost::guard_origin() {
    EventRegistrationToken token{};
    // The decision belongs to the event itself; what follows from it waits for the message loop.
    auto navigating = NavigationStarting::make(
        [this, generation = m_generation](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoTaskString address;
            if (FAILED(args->get_Uri(address.out())) ||
                !is_page_address(win32::utf8_from_wide(address.view())))
                return args->put_Cancel(TRUE);
            UINT64 navigation = 0;
            args->get_NavigationId(&navigation);
            BOOL by_user = FALSE;
            if (FAILED(args->get_IsUserInitiated(&by_user)))
                by_user = FALSE;
            later(generation, [this, navigation, by_user] {
                // The page loads in a navigation the shell asked for, or one the page itself started; the
                // runtime's own (its error page after a renderer's exit) loads nothing of it, however it
                // ends.
                const bool asked = m_navigations_asked > 0;
                if (asked)
                    --m_navigations_asked;
                if (asked || by_user)
                    m_loading = navigation;
                m_messenger.navigation_started();
            });
            return S_OK;
        });
    if (auto added =
            check(m_web_view->add_NavigationStarting(navigating.Get(), &token), "add_NavigationStarting");
        !added)
        return added;
    // Handled without a web view of its own: no window opens.
    auto new_window =
        NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return args->put_Handled(TRUE);
        });
    return check(m_web_view->add_NewWindowRequested(new_window.Get(), &token), "add_NewWindowRequested");
}

Expected<Unit, std::string> WebViewHost::follow_documents() {
    EventRegistrationToken token{};
    auto loading = ContentLoading::make(
        [this, generation = m_generation](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            later(generation, [this] { m_messenger.document_created(); });
            return S_OK;
        });
    if (auto added = check(m_web_view->add_ContentLoading(loading.Get(), &token), "add_ContentLoading");
        !added)
        return added;
    auto completed = NavigationCompleted::make(
        [this, generation = m_generation](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL succeeded = FALSE;
            if (FAILED(args->get_IsSuccess(&succeeded)))
                succeeded = FALSE;
            UINT64 navigation = 0;
            args->get_NavigationId(&navigation);
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            args->get_WebErrorStatus(&status);
            later(generation, [this, loaded = succeeded != FALSE, navigation, status] {
                // Only the navigation the shell let go ahead loads the page; another one that fails (the
                // runtime's error page after a renderer's exit, one that a later navigation replaced)
                // changes nothing.
                const bool loading = m_loading == navigation;
                if (loading)
                    m_loading.reset();
                // Cancelled, or replaced by a later navigation, which completes on its own: nothing has
                // loaded or failed.
                if (!loaded && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
                    return;
                // A document of the page has loaded: whatever hung before it is gone, and a web view being
                // made is ready.
                if (loaded) {
                    m_hang.reset();
                    m_creating.reset();
                    m_messenger.set_responding(true);
                }
                m_messenger.navigation_completed(loaded);
                if (!std::exchange(m_page_shown, true))
                    first_shown();
                if (!loaded && loading)
                    page_not_loaded(status);
            });
            return S_OK;
        });
    return check(m_web_view->add_NavigationCompleted(completed.Get(), &token), "add_NavigationCompleted");
}

Expected<Unit, std::string> WebViewHost::serve_page() {
    EventRegistrationToken token{};
    const std::wstring filter = wide_text(page_address("/*"));
    if (auto added = check(
            m_web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
            "AddWebResourceRequestedFilter");
        !added)
        return added;
    // The response belongs in the event's arguments, which last only as long as the event: the embedded
    // asset is looked up and handed over at once.
    auto requested =
        ResourceRequested::make([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return m_server.serve(m_environment.Get(), args);
        });
    if (auto added =
            check(m_web_view->add_WebResourceRequested(requested.Get(), &token), "add_WebResourceRequested");
        !added)
        return added;
    auto received = WebMessageReceived::make(
        [this, generation = m_generation](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            CoTaskString source;
            CoTaskString message;
            if (FAILED(args->get_Source(source.out())) || FAILED(args->get_WebMessageAsJson(message.out())))
                return S_OK;
            later(generation,
                  [this, source = win32::utf8_from_wide(source.view()),
                   message = win32::utf8_from_wide(message.view())] { m_bridge.receive(source, message); });
            return S_OK;
        });
    return check(m_web_view->add_WebMessageReceived(received.Get(), &token), "add_WebMessageReceived");
}

Expected<Unit, std::string> WebViewHost::watch_processes() {
    EventRegistrationToken token{};
    auto failed = ProcessFailed::make(
        [this, generation = m_generation](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind)))
                later(generation, [this, kind] { recover(kind); });
            return S_OK;
        });
    return check(m_web_view->add_ProcessFailed(failed.Get(), &token), "add_ProcessFailed");
}

void WebViewHost::open_start_page(HRESULT script_added) {
    if (auto added = check(script_added, "AddScriptToExecuteOnDocumentCreated"); !added) {
        fail("the web view could not be set up: " + added.error());
        return;
    }
    const std::wstring start = wide_text(page_address(m_config.start_page));
    ++m_navigations_asked;
    if (auto opened = check(m_web_view->Navigate(start.c_str()), "Navigate"); !opened)
        fail("the page could not be opened: " + opened.error());
}

void WebViewHost::recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        wait_for_page();
        return;
    }
    const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    // The runtime brings back its other processes (frames, GPU, utilities) by itself.
    if (!browser && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
        return;
    // A renderer that hangs and then exits (the user ended the frozen process, or the runtime did) is one
    // failure, which its first report of the hang counted already; it is told as both.
    const std::optional<Hang> hang = std::exchange(m_hang, std::nullopt);
    if (hang)
        m_recoveries.retell(hang->counted_at, std::string(hang_name) + ", then " +
                                                  (browser ? "the browser process exited" : "exited"));
    const bool may_recover =
        hang ? hang->may_remake
             : m_recoveries.allows_restart_after_failure(RestartBudget::Clock::now(), failure_name(kind));
    if (!may_recover) {
        give_up("");
        return;
    }
    if (browser) {
        renew_web_view();
        return;
    }
    // A new render process shows the runtime's error page: the page loads afresh.
    reload();
}

// One hang is one failure, counted at its first report, however often the runtime reports it. The page's
// messages wait meanwhile, so that they reach it, the same document, once it answers again.
void WebViewHost::wait_for_page() {
    if (!m_hang) {
        const auto now = RestartBudget::Clock::now();
        m_hang = Hang{++m_hangs, m_recoveries.allows_restart_after_failure(now, hang_name), now};
        m_messenger.set_responding(false);
        if (!after(longest_hang, "the page's hang", [this, generation = m_generation, hang = m_hang->number] {
                if (is_current(generation))
                    hang_too_long(hang);
            }))
            return;
    }
    if (!note_report())
        return;
    if (!m_hang->asking)
        ask_page();
}

// The completion of the script may fail or never come, and the runtime gives no notice of a renderer that
// responds again: its reports stopping is that notice, so the page's messages never stay held once it
// answers. Each report is given two periods before the next one is due.
bool WebViewHost::note_report() {
    const auto now = RestartBudget::Clock::now();
    if (m_hang->reports > 0)
        m_hang->longest_gap = std::max(m_hang->longest_gap, now - m_hang->last_report);
    m_hang->last_report = now;
    const unsigned report = ++m_hang->reports;
    const auto period = std::max<RestartBudget::Clock::duration>(report_period, m_hang->longest_gap);
    return after(2 * std::chrono::duration_cast<std::chrono::milliseconds>(period), "the page's hang",
                 [this, generation = m_generation, hang = m_hang->number, report] {
                     if (is_current(generation))
                         reports_stopped(hang, report);
                 });
}

void WebViewHost::reports_stopped(unsigned hang, unsigned report) {
    if (m_hang && m_hang->number == hang && m_hang->reports == report)
        page_responding();
}

// The runtime gives no notice when a renderer responds again: a script's completion is that notice.
void WebViewHost::ask_page() {
    m_hang->asking = true;
    const HRESULT asked = m_web_view->ExecuteScript(
        answer_probe,
        ScriptExecuted::make([this, generation = m_generation, hang = m_hang->number](HRESULT done, LPCWSTR) {
            later(generation, [this, hang, done] { page_answered(hang, SUCCEEDED(done)); });
            return S_OK;
        }).Get());
    if (FAILED(asked))
        m_hang->asking = false;
}

void WebViewHost::page_answered(unsigned hang, bool answered) {
    if (!m_hang || m_hang->number != hang)
        return;
    m_hang->asking = false;
    // A script that failed tells nothing of the renderer: the next report asks again, and the limit holds.
    if (!answered)
        return;
    page_responding();
}

void WebViewHost::page_responding() {
    m_hang.reset();
    m_messenger.set_responding(true);
}

void WebViewHost::hang_too_long(unsigned hang) {
    if (!m_hang || m_hang->number != hang)
        return;
    const bool may_remake = m_hang->may_remake;
    m_hang.reset();
    if (!may_remake) {
        give_up("; the page's render process has not responded for " + std::to_string(longest_hang.count()) +
                " s");
        return;
    }
    remake_web_view();
}

// Each failed load counts against the budget like a failed process, so a page that never loads ends the
// setup rather than leave its events waiting.
void WebViewHost::page_not_loaded(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (!m_recoveries.allows_restart_after_failure(RestartBudget::Clock::now(),
                                                   "the page could not be loaded (web error status " +
                                                       std::to_string(static_cast<int>(status)) + ")")) {
        give_up("");
        return;
    }
    reload();
}

// A web view that cannot even start the reload is made again from a fresh environment. Whatever navigation
// was loading the page is replaced (or went with the renderer), and the runtime's own error page is not the
// page loading.
void WebViewHost::reload() {
    m_loading.reset();
    m_messenger.document_lost();
    ++m_navigations_asked;
    if (FAILED(m_web_view->Reload())) {
        --m_navigations_asked;
        renew_web_view();
    }
}

// The web view is closed for good once its browser process has gone, and so is the environment that
// started it: a fresh environment makes a new web view in the same window. It is asked for once the old
// browser's processes have ended, so that it starts a runtime updated meanwhile, or once they have had
// their time, since another program may keep that browser running.
void WebViewHost::renew_web_view() {
    ++m_generation;
    m_hang.reset();
    m_loading.reset();
    m_messenger.detach();
    close_controllers();
    start_creation();
    if (!m_environment || !m_exit_watched || m_browser_exited) {
        request_environment();
        return;
    }
    m_awaiting_exit = true;
    after(longest_browser_exit, "the browser's exit", [this, generation = m_generation] {
        if (m_awaiting_exit && generation == m_generation)
            request_environment();
    });
}

void WebViewHost::request_environment() {
    m_awaiting_exit = false;
    m_environment.Reset();
    m_renew_environment();
}

// The browser process still runs, so its environment makes the new web view, while the old one still holds
// the browser: closing the last web view of a browser shuts it down. The hung renderer goes with the old web
// view, unless the new one shares it; then the new page does not load, and the bound on its making renews
// the web view from a fresh environment.
void WebViewHost::remake_web_view() {
    m_messenger.detach();
    m_retiring = std::move(m_controller);
    m_web_view.Reset();
    start_creation();
    create(m_environment, m_failed);
}

void WebViewHost::close_controllers() {
    for (ComPtr<ICoreWebView2Controller>& controller : {std::ref(m_retiring), std::ref(m_controller)}) {
        if (controller)
            controller->Close();
        controller.Reset();
    }
    m_web_view.Reset();
}

void WebViewHost::start_creation() {
    const unsigned creation = ++m_creations;
    m_creating = creation;
    after(longest_creation, "the making of the web view", [this, creation] {
        if (m_creating == creation)
            creation_too_long();
    });
}

void WebViewHost::creation_too_long() {
    m_creating.reset();
    if (!m_recoveries.allows_restart_after_failure(RestartBudget::Clock::now(),
                                                   "the web view was not ready within " +
                                                       std::to_string(longest_creation.count()) + " s")) {
        give_up("");
        return;
    }
    renew_web_view();
}

void WebViewHost::fit_to_window() {
    if (m_controller && !m_window.is_minimised()) {
        render_at_window_scale(m_controller.Get(), m_window.rasterization_scale());
        m_controller->put_Bounds(m_window.client_area());
    }
}

void WebViewHost::window_moved() {
    if (m_controller)
        m_controller->NotifyParentWindowPositionChanged();
}

void WebViewHost::show(bool visible) {
    if (!m_controller || !m_page_shown)
        return;
    if (visible)
        fit_to_window();
    m_controller->put_IsVisible(visible ? TRUE : FALSE);
}

// A hidden web view takes no focus: the keyboard goes to the page once it shows, so Enter and Escape work
// without a click first.
void WebViewHost::first_shown() {
    if (m_window.is_minimised())
        return;
    show(true);
    take_focus();
}

void WebViewHost::take_focus() {
    if (m_controller && m_page_shown)
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewHost::close() {
    close_controllers();
}

void WebViewHost::stop() {
    m_given_up = true;
}

// The failures that spent the budget, told in the order they happened, then `since`: what has happened
// since the last of them.
void WebViewHost::give_up(const std::string& since) {
    const auto failures = m_recoveries.recent_failures();
    std::string told;
    for (const auto& what : failures)
        told += (told.empty() ? "" : ", then ") + what;
    fail("the web view could not be brought back after " + std::to_string(failures.size()) +
         " failures within a minute: " + told + since);
}

void WebViewHost::fail(std::string why) {
    if (std::exchange(m_given_up, true))
        return;
    if (m_failed)
        m_failed(std::move(why));
}

} // namespace quillmark::shell::webview2
