#include "web_view_host.h"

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

// What the runtime tells when it refuses a request because the browser it would use has gone, or another
// runtime version's browser is still ending on the data folder.
constexpr HRESULT browser_unavailable = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

PageRecovery::Failure failure_of(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        return PageRecovery::Failure::browser_exited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        return PageRecovery::Failure::render_exited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        return PageRecovery::Failure::render_unresponsive;
    default:
        return PageRecovery::Failure::other;
    }
}

PageRecovery::Clock::time_point now() {
    return PageRecovery::Clock::now();
}

} // namespace

WebViewHost::WebViewHost(const ShellConfig& config, SetupWindow& window, const UiThread& ui,
                         PageMessenger& messenger, ScriptBridge& bridge, Renewal renew_environment,
                         Failure failed)
    : m_config(config), m_window(window), m_ui(ui), m_messenger(messenger), m_bridge(bridge),
      m_renew_environment(std::move(renew_environment)), m_failed(std::move(failed)),
      m_server(config.assets,
               page_content_policy(config.content_policy, shell_script_hash_source(), ipc_source)) {
    perform(m_recovery.start(now()));
}

void WebViewHost::perform(const PageRecovery::Actions& actions) {
    for (const PageRecovery::Action& action : actions)
        if (!m_given_up)
            perform(action);
}

void WebViewHost::perform(const PageRecovery::Action& action) {
    using Action = PageRecovery::Action;
    switch (action.kind) {
    case Action::request_environment:
        m_environment.Reset();
        m_renew_environment();
        break;
    case Action::make_web_view:
        make_web_view(action.attempt);
        break;
    case Action::discard_web_view:
        m_handed_over->Close();
        break;
    case Action::adopt_web_view:
        adopt(std::move(m_handed_over));
        break;
    case Action::close_web_views:
        m_messenger.detach();
        close_controllers();
        break;
    case Action::reload:
        reload();
        break;
    case Action::probe_page:
        ask_page(action.bound);
        break;
    case Action::hold_messages:
        m_messenger.set_responding(false);
        break;
    case Action::release_messages:
        m_messenger.set_responding(true);
        break;
    case Action::start_bound:
        start_timer(action.bound, action.delay);
        break;
    case Action::give_up:
        fail(action.reason);
        break;
    }
}

void WebViewHost::run_if_current(Attempt attempt, std::function<void()> work) {
    queue_on_loop([this, attempt, work = std::move(work)] {
        if (!m_given_up && m_recovery.is_current(attempt))
            work();
    });
}

void WebViewHost::start_timer(PageRecovery::Bound bound, std::chrono::milliseconds delay) {
    const bool timed = m_ui.post_after(delay, [this, bound] {
        if (!m_given_up)
            perform(m_recovery.bound_ended(now(), bound));
    });
    if (!timed)
        fail("the window could not time the web view's recovery (" + last_error_text() + ")");
}

void WebViewHost::queue_on_loop(std::function<void()> work) {
    // What the runtime reported would be lost, and the window could be left without a page for good.
    if (!m_ui.post(std::move(work)))
        fail("the window's message queue did not take the web view's event (" + last_error_text() + ")");
}

void WebViewHost::create(ComPtr<ICoreWebView2Environment> environment) {
    // An answer no longer waited for (the bound on it has run out) is dropped.
    if (m_given_up || !m_recovery.awaits_environment())
        return;
    m_environment = std::move(environment);
    const bool exit_watched = watch_browser_exit();
    perform(m_recovery.environment_ready(now(), exit_watched));
}

void WebViewHost::refused(HRESULT result, std::string why) {
    if (!m_given_up)
        perform(m_recovery.environment_refused(now(), result == browser_unavailable, std::move(why)));
}

bool WebViewHost::watch_browser_exit() {
    auto watched = query<ICoreWebView2Environment5>(m_environment.Get(), IID_ICoreWebView2Environment5);
    if (!watched)
        return false;
    EventRegistrationToken token{};
    // The browser's processes have all ended, after a failure (which ProcessFailed reports, before or after
    // this) or after the shell closed its last web view. The news names the environment it is of: one that
    // has been replaced may still tell it.
    auto exited = BrowserProcessExited::make(
        [this, environment = m_recovery.current_attempt()](ICoreWebView2Environment*,
                                                           ICoreWebView2BrowserProcessExitedEventArgs*) {
            queue_on_loop([this, environment] {
                if (!m_given_up)
                    perform(m_recovery.browser_processes_ended(now(), environment));
            });
            return S_OK;
        });
    return SUCCEEDED(watched->add_BrowserProcessExited(exited.Get(), &token));
}

// A web view still shown stays until the new one exists: closing the last web view of a browser shuts it
// down.
void WebViewHost::make_web_view(Attempt attempt) {
    if (m_controller) {
        m_messenger.detach();
        m_retiring = std::move(m_controller);
        m_web_view.Reset();
    }
    HRESULT result = m_environment->CreateCoreWebView2Controller(
        m_window.handle(),
        ControllerCompleted::make([this, attempt](HRESULT created, ICoreWebView2Controller* controller) {
            queue_on_loop([this, attempt, created, made = ComPtr<ICoreWebView2Controller>(controller)] {
                if (m_given_up)
                    return;
                if (FAILED(created) || !made) {
                    creation_refused(attempt, FAILED(created) ? created : E_POINTER);
                    return;
                }
                m_handed_over = made;
                perform(m_recovery.web_view_made(now(), attempt));
                m_handed_over.Reset();
            });
            return S_OK;
        }).Get());
    if (FAILED(result))
        creation_refused(attempt, result);
}

void WebViewHost::creation_refused(Attempt attempt, HRESULT why) {
    perform(m_recovery.web_view_refused(now(), attempt, why == browser_unavailable,
                                        "the web view could not be created (" + hresult_text(why) + ")"));
}

void WebViewHost::adopt(ComPtr<ICoreWebView2Controller> controller) {
    m_controller = std::move(controller);
    // The new web view holds the browser now: the one it replaces may go.
    if (m_retiring) {
        m_retiring->Close();
        m_retiring.Reset();
    }
    if (auto ready = set_up(m_recovery.current_attempt()); !ready)
        fail("the web view could not be set up: " + ready.error());
}

Expected<Unit, std::string> WebViewHost::set_up(Attempt attempt) {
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
    if (auto applied = apply_settings(); !applied)
        return applied;
    for (auto step : {&WebViewHost::guard_origin, &WebViewHost::follow_documents, &WebViewHost::serve_page,
                      &WebViewHost::watch_processes}) {
        if (auto done = (this->*step)(attempt); !done)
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
    return check(m_web_view->AddScriptToExecuteOnDocumentCreated(
                     script.c_str(), ScriptAdded::make([this, attempt](HRESULT added, LPCWSTR) {
                                         run_if_current(attempt, [this, attempt, added] {
                                             open_start_page(attempt, added);
                                         });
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

Expected<Unit, std::string> WebViewHost::guard_origin(Attempt attempt) {
    EventRegistrationToken token{};
    // The decision belongs to the event itself; what follows from it waits for the message loop.
    auto navigating = NavigationStarting::make(
        [this, attempt](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoTaskString address;
            if (FAILED(args->get_Uri(address.out())) ||
                !is_page_address(win32::utf8_from_wide(address.view())))
                return args->put_Cancel(TRUE);
            UINT64 navigation = 0;
            args->get_NavigationId(&navigation);
            BOOL by_user = FALSE;
            if (FAILED(args->get_IsUserInitiated(&by_user)))
                by_user = FALSE;
            run_if_current(attempt, [this, attempt, navigation, by_user] {
                m_recovery.navigation_started(attempt, navigation, by_user != FALSE);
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

Expected<Unit, std::string> WebViewHost::follow_documents(Attempt attempt) {
    EventRegistrationToken token{};
    auto loading =
        ContentLoading::make([this, attempt](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            run_if_current(attempt, [this] { m_messenger.document_created(); });
            return S_OK;
        });
    if (auto added = check(m_web_view->add_ContentLoading(loading.Get(), &token), "add_ContentLoading");
        !added)
        return added;
    auto completed = NavigationCompleted::make(
        [this, attempt](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL succeeded = FALSE;
            if (FAILED(args->get_IsSuccess(&succeeded)))
                succeeded = FALSE;
            UINT64 navigation = 0;
            args->get_NavigationId(&navigation);
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            args->get_WebErrorStatus(&status);
            run_if_current(attempt, [this, attempt, navigation, loaded = succeeded != FALSE, status] {
                page_completed(attempt, navigation, loaded, status);
            });
            return S_OK;
        });
    return check(m_web_view->add_NavigationCompleted(completed.Get(), &token), "add_NavigationCompleted");
}

void WebViewHost::page_completed(Attempt attempt, UINT64 navigation, bool loaded,
                                 COREWEBVIEW2_WEB_ERROR_STATUS status) {
    // Cancelled, or replaced by a later navigation, which completes on its own: nothing has loaded or failed.
    const bool cancelled = !loaded && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    const auto actions = m_recovery.navigation_completed(now(), attempt, navigation, loaded, cancelled,
                                                         static_cast<int>(status));
    if (cancelled)
        return;
    m_messenger.navigation_completed(loaded);
    if (!std::exchange(m_page_shown, true))
        first_shown();
    perform(actions);
}

Expected<Unit, std::string> WebViewHost::serve_page(Attempt attempt) {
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
        [this, attempt](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            CoTaskString source;
            CoTaskString message;
            if (FAILED(args->get_Source(source.out())) || FAILED(args->get_WebMessageAsJson(message.out())))
                return S_OK;
            run_if_current(attempt, [this, source = win32::utf8_from_wide(source.view()),
                                     message = win32::utf8_from_wide(message.view())] {
                m_bridge.receive(source, message);
            });
            return S_OK;
        });
    return check(m_web_view->add_WebMessageReceived(received.Get(), &token), "add_WebMessageReceived");
}

Expected<Unit, std::string> WebViewHost::watch_processes(Attempt attempt) {
    EventRegistrationToken token{};
    auto failed =
        ProcessFailed::make([this, attempt](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            // A browser's exit is news of every web view of its environment, the replaced ones among them:
            // the policy decides which news it takes.
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind)))
                queue_on_loop([this, attempt, kind] {
                    if (!m_given_up)
                        perform(m_recovery.process_failed(now(), attempt, failure_of(kind)));
                });
            return S_OK;
        });
    return check(m_web_view->add_ProcessFailed(failed.Get(), &token), "add_ProcessFailed");
}

void WebViewHost::open_start_page(Attempt attempt, HRESULT script_added) {
    if (auto added = check(script_added, "AddScriptToExecuteOnDocumentCreated"); !added) {
        fail("the web view could not be set up: " + added.error());
        return;
    }
    const std::wstring start = wide_text(page_address(m_config.start_page));
    m_recovery.page_opened(attempt);
    if (auto opened = check(m_web_view->Navigate(start.c_str()), "Navigate"); !opened)
        fail("the page could not be opened: " + opened.error());
}

void WebViewHost::reload() {
    m_messenger.document_lost();
    if (FAILED(m_web_view->Reload()))
        perform(m_recovery.reload_refused(now(), m_recovery.current_attempt()));
}

// The runtime gives no notice when a renderer responds again: a script's completion is that notice.
void WebViewHost::ask_page(PageRecovery::Bound probe) {
    const HRESULT asked = m_web_view->ExecuteScript(
        answer_probe, ScriptExecuted::make([this, probe](HRESULT done, LPCWSTR) {
                          queue_on_loop([this, probe, done] {
                              if (!m_given_up)
                                  perform(m_recovery.page_answered(now(), probe, SUCCEEDED(done)));
                          });
                          return S_OK;
                      }).Get());
    if (FAILED(asked))
        perform(m_recovery.page_answered(now(), probe, false));
}

void WebViewHost::close_controllers() {
    for (ComPtr<ICoreWebView2Controller>& controller : {std::ref(m_retiring), std::ref(m_controller)}) {
        if (controller)
            controller->Close();
        controller.Reset();
    }
    m_web_view.Reset();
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
    m_recovery.stop();
}

void WebViewHost::fail(std::string why) {
    if (std::exchange(m_given_up, true))
        return;
    m_recovery.stop();
    m_failed(std::move(why));
}

} // namespace quillmark::shell::webview2
