// How a window brings its page back when the runtime's processes fail, played against a small runtime that
// behaves as Microsoft documents WebView2's: timed scenarios in simulated time.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "page_recovery.h"

using quillmark::shell::PageRecovery;
using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

namespace {

using Action = PageRecovery::Action;
using Failure = PageRecovery::Failure;
using Attempt = PageRecovery::Attempt;

// How a probe of the page ends. `answers` succeeds, though only once a hang is over; `fails`
// reports a failure after 10 ms even while the renderer hangs; `never` leaves the policy with
// nothing but its own bounds.
enum class Probe { answers, fails, never };
// When the runtime's own error page shows up after a renderer's exit. `completes` starts and ends
// it right after the exit is reported, `starts` begins it before the report and ends it 10 ms
// after, and `silent` tells of no such navigation.
enum class ErrorPage { completes, starts, silent };

// What the runtime does, as its documentation describes it, with the faults a scenario gives it.
struct Runtime {
    // Requests (counted from 1) that are never answered, or answered late.
    std::set<int> stalled_environments, stalled_web_views;
    // Maps the number of a request to the delay it gets in place of the usual 50 ms. A delay over
    // 20 s arrives after the policy has stopped waiting.
    std::map<int, ms> late_environments, late_web_views;
    // Requests refused outright.
    std::set<int> refused_environments, refused_web_views;
    // The browser's processes take this long to end once it has exited or shut down; the runtime may not
    // tell it at all (an environment older than BrowserProcessExited).
    ms browser_exit = 300ms;
    // When false, nobody is told that the processes have ended, and the policy hears of this limit
    // as it receives the environment, so it can do without the wait.
    bool exit_event = true;
    // The environment of another runtime version is refused while the old browser's processes still end.
    bool updated = false;
    // The navigations (counted from 1 over the run) whose completion fails, or never comes.
    std::set<int> failing_loads, endless_loads;
    // Reloads the web view refuses to start (counted from 1).
    std::set<int> refused_reloads;
    // The time from the start of a navigation to its commit. With 50 ms each for the environment
    // and the web view, the first page is loaded at 300 ms.
    ms load = 200ms;
    // A renderer that stays hung is reported again after each such period, the first time at once.
    // With 4 s, a hang of 9 s is reported at 0, 4 and 8 s.
    ms report_period = 4000ms;
    Probe probe = Probe::answers;
    // A web view made while another of its environment hangs shares the hung renderer.
    bool shared_renderer = false;
    // Without a fault set, a scenario gets the error page that completes.
    ErrorPage error_page = ErrorPage::completes;
};

// The window: plays the policy's actions on the runtime, with simulated time.
class Sim {
public:
    // The window asks for the first environment itself, after the policy has been started; later
    // environments are asked for only when an action says so. The request is merely queued here,
    // so faults scheduled after construction still come in time.
    explicit Sim(Runtime runtime) : m_runtime(std::move(runtime)) {
        perform(m_recovery.start(clock()));
        ask_environment();
    }

    // Runs whatever is due up to `until` from the start.
    void run_until(ms until) {
        // Work due exactly at `until` still runs. Work may queue more work, which runs in this
        // same loop if it is due in time.
        while (!m_queue.empty() && m_queue.begin()->first.first <= until) {
            // The entry is copied and erased before it runs, because the work may add to the queue
            // or, on giving up, clear it; running it in place would destroy the function while it
            // executes.
            auto [key, work] = *m_queue.begin();
            m_queue.erase(m_queue.begin());
            // Time jumps to the moment of the work before the work runs, so delays it asks for are
            // counted from there and the clock handed to the policy is right.
            m_now = key.first;
            work();
        }
        m_now = until;
    }
    // The running number makes each key unique and settles ties: two pieces of work due at the
    // same millisecond both stay in the map and run in the order they were scheduled.
    void at(ms when, std::function<void()> work) {
        m_queue.emplace(std::pair{when, ++m_order}, std::move(work));
    }
    void after(ms delay, std::function<void()> work) { at(m_now + delay, std::move(work)); }

    // The faults a scenario plays.
    void browser_exits(ms notice = 0ms) {
        // `failed` tells an exit from a shutdown. A browser that was closed can still be shared
        // while its processes end; one that exited cannot, so the next environment starts a new
        // one at once.
        m_browser.alive = false;
        m_browser.failed = true;
        m_browser.ending_until = m_now + m_runtime.browser_exit;
        // Needs `ending_until` from the line above. The end is counted from the exit and not from
        // the report: with an exit of 200 ms and a notice of 1 s, the processes are gone before
        // any web view hears of it.
        end_browser_processes();
        // Every web view of the browser hears of it: duplicates.
        for (auto& [attempt, view] : m_views)
            if (view.open && view.browser == m_browser.number)
                after(notice, [this, attempt] { fail_process(attempt, Failure::browser_exited); });
        // The web views close only now, because the loop above picks the ones to notify by their
        // being open. The reports still arrive later, from web views that are closed by then.
        for (auto& [attempt, view] : m_views)
            view.open = view.open && view.browser != m_browser.number;
    }
    void render_exits() {
        // The web view is looked up at the moment of the fault, so after a renewal the fault
        // strikes the new one. A scenario has to place it where a page is shown; without one the
        // attempt would be 0.
        const Attempt attempt = shown();
        auto& view = m_views[attempt];
        // The hang ends with the process. If the time stayed, the reload that follows would wait
        // for the end of a hang that no longer exists.
        view.hung_until.reset();
        if (m_runtime.error_page == ErrorPage::starts)
            error_page(attempt, true);
        // The policy may answer this report with a reload at once, so the error page that
        // completes below arrives when the reload's navigation has already started. The policy has
        // to tell the two apart by their navigation numbers.
        fail_process(attempt, Failure::render_exited);
        if (m_runtime.error_page == ErrorPage::completes)
            error_page(attempt, false);
    }
    void hang(ms length, bool ends_in_exit = false) {
        const Attempt attempt = shown();
        // The hang belongs to the renderer, not to the web view: each web view with the same
        // renderer number gets the same end.
        m_hung_renderer = m_views[attempt].renderer;
        const ms end = m_now + length;
        for (auto& [other, view] : m_views)
            if (view.renderer == m_hung_renderer)
                view.hung_until = end;
        // Reports at once and then repeats itself until `end`, which is why the hang's end has to
        // be known beforehand.
        report_hang(m_hung_renderer, end);
        // The exit comes exactly at the end of the hang, 10 ms before a waiting probe could
        // answer, so the policy sees a hang that turns into an exit.
        if (ends_in_exit)
            at(end, [this] { render_exits(); });
    }
    void other_process_fails() { fail_process(shown(), Failure::other); }
    void page_navigates_itself() {
        // The navigation is announced with the flag true, while those of navigate and error_page
        // pass false. It completes as a further document, which the scenario's count of 3
        // includes.
        const Attempt attempt = shown();
        const std::uint64_t navigation = ++m_navigations;
        m_recovery.navigation_started(attempt, navigation, true);
        after(m_runtime.load, [this, attempt, navigation] { complete(attempt, navigation, true, false); });
    }
    // Started and completed in the same moment, unsuccessful but cancelled. If the policy took it
    // for a failed load, the two renderer exits that follow in the scenario would make three
    // failures and end the setup.
    void cancelled_navigation() {
        const Attempt attempt = shown();
        const std::uint64_t navigation = ++m_navigations;
        m_recovery.navigation_started(attempt, navigation, true);
        complete(attempt, navigation, false, true);
    }

    // What came of it.
    std::optional<std::string> reason() const { return m_reason; }
    std::optional<ms> ended_at() const { return m_ended_at; }
    int documents() const { return m_documents; }
    int environments_asked() const { return m_environment_requests; }
    int web_views_asked() const { return m_web_view_requests; }
    int reloads() const { return m_reloads; }
    const std::vector<ms>& environment_times() const { return m_environment_times; }
    bool messages_held() const { return m_held; }
    // Messages were released into a page whose renderer was hung then.
    bool released_into_hang() const { return m_released_into_hang; }
    bool late_web_view_kept() const { return m_late_kept; }

private:
    struct View {
        // A web view is never removed from the map, only marked closed. Work queued for it earlier
        // can still look it up and find that it has gone.
        bool open = true;
        // Set once the policy has taken the web view. One that has been made but not adopted does
        // not count as showing the page.
        bool adopted = false;
        int browser = 0;
        int renderer = 0;
        // Compared with the current time wherever it is read, so a moment in the past means the
        // renderer answers again; nothing has to clear it when a hang runs out.
        std::optional<ms> hung_until{};
    };
    // The browser of the data folder: environments made while it runs, or shuts down, share it; a failed one
    // is not shared, and one that has ended is replaced by a new one.
    struct Browser {
        // Counted from 1; 0 stands for no browser yet, so the checks for an old browser that is
        // still ending do not apply to the first environment.
        int number = 0;
        bool alive = false;
        bool failed = false;
        ms ending_until{};
        // True from the closing of the last web view until the processes have ended. An
        // environment made meanwhile joins this browser, but a web view asked of it is refused
        // because `alive` is false.
        bool shutting_down(ms now) const { return number > 0 && !alive && !failed && now < ending_until; }
    };

    // The policy is given each moment through this and waits only through start_bound, so minutes
    // of recovery play in no real time and with the same result on each run.
    PageRecovery::Clock::time_point clock() const { return PageRecovery::Clock::time_point{} + m_now; }

    // Actions run strictly in the order given. Performing one can bring further actions at once,
    // as a refused reload does, and those run before the rest of this list.
    void perform(const PageRecovery::Actions& actions) {
        for (const Action& action : actions)
            perform(action);
    }

    void perform(const Action& action) {
        switch (action.kind) {
        case Action::request_environment:
            ask_environment();
            break;
        case Action::make_web_view:
            ask_web_view(action.attempt);
            break;
        case Action::discard_web_view:
            // Marks only this web view closed and leaves the browser running, unlike close_all,
            // which may shut it down.
            m_views[action.attempt].open = false;
            break;
        case Action::adopt_web_view:
            adopt(action.attempt);
            break;
        case Action::close_web_views:
            close_all();
            break;
        case Action::reload:
            // A reload goes to the policy's current attempt rather than to the attempt in the
            // action.
            reload(m_recovery.current_attempt());
            break;
        case Action::probe_page:
            probe(action.attempt, action.bound);
            break;
        case Action::hold_messages:
            m_held = true;
            break;
        case Action::release_messages:
            m_held = false;
            // Records a release that comes while the shown page's renderer is still hung. The test
            // demands for each scenario that this never happened.
            if (hung(shown()))
                m_released_into_hang = true;
            break;
        case Action::start_bound:
            // A bound is never withdrawn here, even if what it guarded has long succeeded. Each
            // one comes back with its number, and the policy has to disregard those that no longer
            // matter.
            after(action.delay,
                  [this, bound = action.bound] { perform(m_recovery.bound_ended(clock(), bound)); });
            break;
        case Action::give_up:
            // The assertion leaves this function on a second giving up, so the first reason and
            // time are kept for the comparison.
            ASSERT_FALSE(m_reason) << "gave up twice";
            m_reason = action.reason;
            m_ended_at = m_now;
            // Nothing queued may reach the policy after the end: no late hand-over, report or
            // bound.
            m_queue.clear();
            break;
        }
    }

    void ask_environment() {
        // Requests are counted and timed before the faults are looked at, so one that is never
        // answered counts as well.
        const int request = ++m_environment_requests;
        m_environment_times.push_back(m_now);
        if (m_runtime.stalled_environments.contains(request))
            return;
        const ms delay =
            m_runtime.late_environments.contains(request) ? m_runtime.late_environments[request] : 50ms;
        after(delay, [this, request] {
            if (m_runtime.refused_environments.contains(request)) {
                // The false marks a refusal for good. The scenario refused at start expects the
                // setup to end with exactly this text and no second request.
                perform(
                    m_recovery.environment_refused(clock(), false, "the environment could not be created"));
                return;
            }
            // A newer version is refused while the old browser's processes still end on the data folder.
            if (m_runtime.updated && m_browser.number > 0 && !m_browser.alive &&
                m_now < m_browser.ending_until) {
                // The true marks a refusal that passes by itself once the old browser has ended,
                // which the policy answers by asking again instead of giving up.
                perform(m_recovery.environment_refused(clock(), true, "refused: the old browser still ends"));
                return;
            }
            // An environment handed over after the policy stopped waiting is dropped before it can
            // start a browser. Asked at 0 s and late by 25 s, the first one arrives when the
            // second, asked at 20 s, is in use.
            if (!m_recovery.awaits_environment())
                return;
            // Environments on one data folder share a browser; a new one starts when none runs.
            if (!m_browser.alive && !m_browser.shutting_down(m_now))
                m_browser = Browser{.number = m_browser.number + 1, .alive = true};
            // Every environment on the browser hears the end of its processes.
            if (m_runtime.exit_event)
                m_watchers[m_browser.number].push_back(m_recovery.current_attempt());
            // Passes on whether the end of the processes will be told. Only with true may the
            // policy wait for that event after a browser's exit.
            perform(m_recovery.environment_ready(clock(), m_runtime.exit_event));
        });
    }

    void ask_web_view(Attempt attempt) {
        const int request = ++m_web_view_requests;
        if (m_runtime.stalled_web_views.contains(request))
            return;
        // The browser is remembered at the time of asking. If it exits or is replaced before the
        // web view is due, the check below refuses the request as belonging to a browser that has
        // gone.
        const int browser = m_browser.number;
        const ms delay =
            m_runtime.late_web_views.contains(request) ? m_runtime.late_web_views[request] : 50ms;
        after(delay, [this, attempt, browser, request] {
            if (m_runtime.refused_web_views.contains(request)) {
                // With false the refusal is final: two scenarios expect the setup to end with this
                // text, at start and after a browser's exit.
                perform(m_recovery.web_view_refused(clock(), attempt, false,
                                                    "the web view could not be created"));
                return;
            }
            if (!m_browser.alive || m_browser.number != browser) {
                // With true the refusal is laid to the browser, which has exited, shut down or
                // been replaced; scenarios expect such refusals not to be counted as failures of
                // their own.
                perform(
                    m_recovery.web_view_refused(clock(), attempt, true, "browser gone (HRESULT 0x8007139F)"));
                return;
            }
            // Each web view gets a renderer of its own unless the loop below finds a hung one to
            // share.
            View view{.browser = browser, .renderer = ++m_renderers};
            for (auto& [other, sibling] : m_views)
                if (m_runtime.shared_renderer && sibling.open && sibling.hung_until &&
                    *sibling.hung_until > m_now) {
                    // The new web view takes over the renderer's number as well as the end of its
                    // hang: later hang reports reach it too, and its first load cannot commit
                    // before the hang is over.
                    view.renderer = sibling.renderer;
                    view.hung_until = sibling.hung_until;
                }
            // Has to be stored before the policy hears of it, because the actions that come back,
            // adopting or discarding, look it up in the map.
            m_views[attempt] = view;
            // Asked before the policy is told, since the call below may change what the current
            // attempt is.
            const bool late = attempt != m_recovery.current_attempt();
            perform(m_recovery.web_view_made(clock(), attempt));
            // A late web view has to be discarded. If it is still open after the policy's actions
            // have run, it was kept, and that is remembered for the scenario.
            m_late_kept = m_late_kept || (late && m_views[attempt].open);
        });
    }

    void adopt(Attempt attempt) {
        m_views[attempt].adopted = true;
        // The new web view holds the browser now: the one it replaces goes.
        for (auto& [other, view] : m_views)
            if (other != attempt)
                view.open = false;
        // The policy learns that the page is opened before it hears of the page's first
        // navigation.
        m_recovery.page_opened(attempt);
        navigate(attempt, false);
    }

    void navigate(Attempt attempt, bool reload) {
        // Loads are counted over the whole run, first pages and reloads alike, and a refused
        // reload uses up a number too. After one normal start, load 2 is therefore the first
        // reload.
        const int number = ++m_loads;
        // The count of reloads goes up only when `reload` is true, because the second condition is
        // not evaluated otherwise. A refused reload starts no navigation, so no completion follows
        // it.
        if (reload && m_runtime.refused_reloads.contains(++m_reload_calls)) {
            perform(m_recovery.reload_refused(clock(), attempt));
            return;
        }
        const std::uint64_t navigation = ++m_navigations;
        m_recovery.navigation_started(attempt, navigation, false);
        // The navigation has been announced and stays open for good; only the policy's bound can
        // end the wait.
        if (m_runtime.endless_loads.contains(number))
            return;
        const bool succeeds = !m_runtime.failing_loads.contains(number);
        // Success is settled now by the number of the load; whether the commit happens then
        // depends on the web view still being open and its renderer answering.
        after(m_runtime.load,
              [this, attempt, navigation, succeeds] { commit(attempt, navigation, succeeds); });
    }

    // A document commits once its renderer answers.
    void commit(Attempt attempt, std::uint64_t navigation, bool succeeds) {
        auto& view = m_views[attempt];
        // A closed web view ends its navigation silently, so a replaced page neither counts as a
        // document nor reports a failure.
        if (!view.open)
            return;
        if (view.hung_until && *view.hung_until > m_now) {
            // Tries again at the end of the hang and goes through the same checks, as the web view
            // may have been closed or its renderer hung again by then.
            at(*view.hung_until,
               [this, attempt, navigation, succeeds] { commit(attempt, navigation, succeeds); });
            return;
        }
        complete(attempt, navigation, succeeds, false);
    }

    void complete(Attempt attempt, std::uint64_t navigation, bool succeeded, bool cancelled) {
        // Only a load in the current attempt before giving up counts as a document the user gets
        // to see; a completion from an older web view is still told to the policy below.
        if (succeeded && attempt == m_recovery.current_attempt() && !m_reason)
            ++m_documents;
        perform(m_recovery.navigation_completed(clock(), attempt, navigation, succeeded, cancelled, 9));
    }

    void error_page(Attempt attempt, bool before_exit) {
        // The error page is a navigation of its own that ends unsuccessfully without being
        // cancelled. It must not count as a failed load: two renderer exits, each with an error
        // page, would otherwise make four failures, where the third already ends the setup.
        const std::uint64_t navigation = ++m_navigations;
        m_recovery.navigation_started(attempt, navigation, false);
        if (!before_exit)
            perform(m_recovery.navigation_completed(clock(), attempt, navigation, false, false, 9));
        else
            after(10ms, [this, attempt, navigation] {
                perform(m_recovery.navigation_completed(clock(), attempt, navigation, false, false, 9));
            });
    }

    void reload(Attempt attempt) {
        // Counts the reload before it is tried, so a refused one is included.
        ++m_reloads;
        navigate(attempt, true);
    }

    void probe(Attempt attempt, PageRecovery::Bound bound) {
        if (m_runtime.probe == Probe::never)
            return;
        if (m_runtime.probe == Probe::fails) {
            // The answer carries the bound it was asked with, which lets the policy match it to
            // the probe it made.
            after(10ms, [this, bound] { perform(m_recovery.page_answered(clock(), bound, false)); });
            return;
        }
        const auto& view = m_views[attempt];
        // The page's script runs only when the renderer does. A probe during a hang from 1 s to 21
        // s answers at 21.01 s; one made on a page that responds answers 10 ms later.
        const ms when = std::max(m_now, view.hung_until.value_or(m_now)) + 10ms;
        at(when, [this, attempt, bound] {
            if (m_views[attempt].open)
                perform(m_recovery.page_answered(clock(), bound, true));
        });
    }

    void close_all() {
        bool had_web_view = false;
        for (auto& [attempt, view] : m_views) {
            // Looks at each web view before closing it. Only those of the current browser count:
            // web views left from an earlier one cannot shut this one down.
            had_web_view = had_web_view || (view.open && view.browser == m_browser.number);
            view.open = false;
        }
        // Closing a browser's last web view shuts it down.
        if (had_web_view && m_browser.alive) {
            // `failed` stays false, which makes this a shutdown. A browser that never had a web
            // view is not touched and goes on running, so there is no end to wait for and the next
            // environment shares it.
            m_browser.alive = false;
            m_browser.ending_until = m_now + m_runtime.browser_exit;
            end_browser_processes();
        }
    }

    void end_browser_processes() {
        // The number is fixed when the end is scheduled, as another browser may be running by
        // then. The list of watchers is read only at the end, so environments that joined during
        // the shutdown are told too. It stays empty when the runtime does not tell, and then
        // nobody hears of the end.
        at(m_browser.ending_until, [this, number = m_browser.number] {
            for (const Attempt watcher : m_watchers[number])
                perform(m_recovery.browser_processes_ended(clock(), watcher));
        });
    }

    void report_hang(int renderer, ms end) {
        // The chain of reports stops when the hang is over or the setup has ended. A hang of 20 s
        // reported every 15 s is told twice, at 0 and 15 s.
        if (m_now >= end || m_reason)
            return;
        for (auto& [attempt, view] : m_views)
            if (view.open && view.renderer == renderer)
                fail_process(attempt, Failure::render_unresponsive);
        // Repeats for the renderer, not for a web view: the next round looks again for open ones,
        // so a remade web view that shares the renderer is reported and a closed one is not.
        after(m_runtime.report_period, [this, renderer, end] { report_hang(renderer, end); });
    }

    void fail_process(Attempt attempt, Failure failure) {
        perform(m_recovery.process_failed(clock(), attempt, failure));
    }

    bool hung(Attempt attempt) {
        // Gives false for a hang whose end has been reached, the same boundary commit uses.
        const auto& view = m_views[attempt];
        return view.hung_until && *view.hung_until > m_now;
    }

    // The web view showing the page: the newest open one.
    Attempt shown() const {
        // The map is ordered by attempt, so the last match is the newest. 0 means that no adopted
        // web view is open, as between a browser's exit and its renewal.
        Attempt newest = 0;
        for (const auto& [attempt, view] : m_views)
            if (view.open && view.adopted)
                newest = attempt;
        return newest;
    }

    Runtime m_runtime;
    PageRecovery m_recovery;
    ms m_now{};
    unsigned m_order = 0;
    // Ordered by time, then by the order of scheduling, so its first entry is the next to run.
    std::map<std::pair<ms, unsigned>, std::function<void()>> m_queue;
    std::map<Attempt, View> m_views;
    Browser m_browser;
    // The environments on each browser, by its number.
    std::map<int, std::vector<Attempt>> m_watchers;
    int m_renderers = 0;
    int m_hung_renderer = 0;
    int m_environment_requests = 0, m_web_view_requests = 0, m_loads = 0, m_reload_calls = 0, m_reloads = 0;
    std::uint64_t m_navigations = 0;
    int m_documents = 0;
    std::vector<ms> m_environment_times;
    bool m_held = false, m_released_into_hang = false, m_late_kept = false;
    std::optional<std::string> m_reason;
    std::optional<ms> m_ended_at;
};

} // namespace

namespace {

// These are the policy's own words for each failure, compared exactly. The 9 in the last one is
// the error status that the simulation passes with each completion.
constexpr char not_ready[] = "the web view was not ready within 20 s";
constexpr char browser_exit[] = "the browser process exited";
constexpr char render_exit[] = "the page's render process exited";
constexpr char hang_told[] = "the page's render process stopped responding";
constexpr char load_failed[] = "the page could not be loaded (web error status 9)";

// Builds the reason expected when the budget is used up. The number comes from the list itself:
// two entries "a" and "b" would give "2 failures within a minute: a, then b". `since` is added
// unchanged and so brings its own punctuation.
std::string gave_up_after(std::vector<std::string> failures, std::string since = "") {
    std::string told;
    for (const auto& what : failures)
        told += (told.empty() ? "" : ", then ") + what;
    return "the web view could not be brought back after " + std::to_string(failures.size()) +
           " failures within a minute: " + told + since;
}

// The page is loaded once the first web view's navigation has completed, 300 ms after start.
constexpr ms loaded = 1000ms;

struct Scenario {
    // The scenarios name their fields in the order of declaration, which designated initializers
    // require, so a field moved here has to be moved there as well.
    const char* what;
    Runtime runtime;
    // Schedules the faults on the simulation.
    std::function<void(Sim&)> play;
    // The end of the setup, if it ends, and when (from, to).
    std::optional<std::string> reason = std::nullopt;
    // Looked at only when a reason is expected. The lower end defaults to 0, which asks nothing,
    // but the upper end has to be set, or any later end fails.
    ms ends_from{}, ends_to{};
    // What the window then shows: the documents loaded in a current web view, the environments and web views
    // asked for (-1 where it does not matter: a refusal while the old browser still ends is asked again).
    int documents = 1;
    int environments = 1;
    int web_views = 1;
    // Anything else the scenario is about.
    std::function<void(const Sim&)> also = nullptr;
};

auto at(ms when, std::function<void(Sim&)> fault) {
    // Only schedules the fault, which picks its web view when it strikes. The reference to the
    // simulation stays good because the queue holding this function is part of that simulation.
    return [when, fault](Sim& sim) { sim.at(when, [&sim, fault] { fault(sim); }); };
}
// Joins two schedules, not two faults in sequence: each part brings its own time. Nesting it gives
// three or more.
auto both(std::function<void(Sim&)> first, std::function<void(Sim&)> second) {
    return [first, second](Sim& sim) {
        first(sim);
        second(sim);
    };
}
// A scenario without a fault still needs something to call, because the test calls `play` without
// asking whether it is set.
auto nothing = [](Sim&) {};
auto browser_exits(ms notice = 0ms) {
    return [notice](Sim& sim) { sim.browser_exits(notice); };
}
auto render_exits = [](Sim& sim) { sim.render_exits(); };
auto hang(ms length, bool ends_in_exit = false) {
    return [length, ends_in_exit](Sim& sim) { sim.hang(length, ends_in_exit); };
}
// Uses two of the three failures that end a setup, at 1 s and 2 s. Scenarios put it before a hang
// to see whether that is the third, or alone to show that nothing else is counted.
auto two_render_exits = both(at(loaded, render_exits), at(2 * loaded, render_exits));

// Starts from the default runtime, so a scenario names only the faults it is about.
Runtime with(std::function<void(Runtime&)> change) {
    Runtime runtime;
    change(runtime);
    return runtime;
}

// `request` counts from 0, whereas the faults in Runtime count from 1: 1 here is the second
// environment. The first check also guards the indexing, and its failure leaves only this helper.
void expect_environment_asked(const Sim& sim, std::size_t request, ms from, ms to) {
    ASSERT_GT(sim.environment_times().size(), request);
    EXPECT_GE(sim.environment_times()[request], from);
    EXPECT_LE(sim.environment_times()[request], to);
}

// Defined after the helpers and `two_render_exits` because these initialise in order when the
// program starts and the table copies them. A scenario that names no reason expects the setup to
// survive, and one that leaves out the counts expects a single document, environment and web view.
const Scenario scenarios[] = {
    // What cannot be recovered from.
    {.what = "the environment is refused at start",
     .runtime = with([](Runtime& r) { r.refused_environments = {1}; }),
     .play = nothing,
     .reason = "the environment could not be created",
     .ends_to = 100ms,
     .documents = 0,
     .web_views = 0},
    {.what = "the web view cannot be made at start",
     .runtime = with([](Runtime& r) { r.refused_web_views = {1}; }),
     .play = nothing,
     .reason = "the web view could not be created",
     .ends_to = 200ms,
     .documents = 0},
    {.what = "the web view cannot be made after the browser's exit",
     .runtime = with([](Runtime& r) { r.refused_web_views = {2}; }),
     .play = at(loaded, browser_exits()),
     .reason = "the web view could not be created",
     .ends_to = 2s,
     .environments = 2,
     .web_views = 2},
    // Makings that take too long.
    {.what = "the environment is never handed over at start",
     .runtime = with([](Runtime& r) { r.stalled_environments = {1}; }),
     .play = nothing,
     .environments = 2},
    {.what = "no environment is ever handed over",
     .runtime = with([](Runtime& r) {
         // Each request uses up its 20 s and counts as one failure, so the third ends the setup at
         // 3 x 20 = 60 s, and a fourth is not made.
         r.stalled_environments = {1, 2, 3};
     }),
     .play = nothing,
     .reason = gave_up_after({not_ready, not_ready, not_ready}),
     .ends_from = 60s,
     .ends_to = 60s,
     .documents = 0,
     .environments = 3,
     .web_views = 0},
    {.what = "the first web view is never handed over: a browser that had none is not waited for",
     .runtime = with([](Runtime& r) { r.stalled_web_views = {1}; }),
     .play = nothing,
     .environments = 2,
     .web_views = 2,
     .also = [](const Sim& sim) { expect_environment_asked(sim, 1, 20s, 20s); }},
    {.what = "no web view is ever handed over",
     .runtime = with([](Runtime& r) {
         // Environments do arrive here, 50 ms after each request. The end may lie a little after
         // 60 s, hence the range up to 61 s.
         r.stalled_web_views = {1, 2, 3};
     }),
     .play = nothing,
     .reason = gave_up_after({not_ready, not_ready, not_ready}),
     .ends_from = 60s,
     .ends_to = 61s,
     .documents = 0,
     .environments = 3,
     .web_views = 3},
    {.what = "the first page never loads: the closed browser is waited for",
     .runtime = with([](Runtime& r) { r.endless_loads = {1}; }),
     .play = nothing,
     .environments = 2,
     .web_views = 2,
     .also = [](const Sim& sim) { expect_environment_asked(sim, 1, 20300ms, 20300ms); }},
    {.what = "the environment is handed over late",
     .runtime = with([](Runtime& r) {
         // The second environment is asked for at 20 s and serves the page; the first one arrives
         // at 25 s and must change nothing, neither the documents nor the requests.
         r.late_environments = {{1, 25s}};
     }),
     .play = nothing,
     .environments = 2},
    {.what = "the web view is handed over late",
     .runtime = with([](Runtime& r) {
         // Asked at 50 ms, it arrives at about 25 s. The browser had no web view to close, so it
         // still runs and the web view really is made; the policy has to discard it.
         r.late_web_views = {{1, 25s}};
     }),
     .play = nothing,
     .environments = 2,
     .web_views = 2,
     .also = [](const Sim& sim) { EXPECT_FALSE(sim.late_web_view_kept()); }},
    {.what = "the renewal's environment is never handed over after a browser exit",
     .runtime = with([](Runtime& r) { r.stalled_environments = {2}; }),
     .play = at(loaded, browser_exits()),
     .documents = 2,
     .environments = 3,
     .web_views = 2},
    // The browser's exit.
    {.what = "the browser exits; its processes end 6 s later, reported 3 s after the exit",
     .runtime = with([](Runtime& r) { r.browser_exit = 6s; }),
     .play = at(loaded, browser_exits(3s)),
     .documents = 2,
     .environments = 2,
     .web_views = 2,
     .also = [](const Sim& sim) { expect_environment_asked(sim, 1, loaded + 6s, loaded + 6s); }},
    {.what = "the browser exits; its processes take a minute to end",
     .runtime = with([](Runtime& r) { r.browser_exit = 60s; }),
     .play = at(loaded, browser_exits(3s)),
     .documents = 2,
     .environments = 2,
     .web_views = 2,
     .also = [](const Sim& sim) { expect_environment_asked(sim, 1, loaded + 8s, loaded + 8s); }},
    {.what = "the browser exits; the runtime does not tell when its processes end",
     .runtime = with([](Runtime& r) {
         // Without the event there is nothing to wait for, so the renewal starts with the report,
         // 3 s after the exit, although the processes need 6 s.
         r.exit_event = false;
         r.browser_exit = 6s;
     }),
     .play = at(loaded, browser_exits(3s)),
     .documents = 2,
     .environments = 2,
     .web_views = 2,
     .also = [](const Sim& sim) { expect_environment_asked(sim, 1, loaded + 3s, loaded + 3s); }},
    {.what = "the browser exits; its processes have ended before the exit is reported",
     .runtime = with([](Runtime& r) { r.browser_exit = 200ms; }),
     .play = at(loaded, browser_exits(1s)),
     .documents = 2,
     .environments = 2,
     .web_views = 2,
     .also = [](const Sim& sim) { expect_environment_asked(sim, 1, loaded + 1s, loaded + 1s); }},
    {.what = "the runtime is updated, and the old browser's processes end after 8 s",
     .runtime = with([](Runtime& r) {
         // The processes end at 9 s. Requests made before then are refused as passing, and how
         // many there are is left open by the -1 below.
         r.updated = true;
         r.browser_exit = 8s;
     }),
     .play = at(loaded, browser_exits()),
     .documents = 2,
     .environments = -1,
     .web_views = 2},
    {.what = "the first page never loads, and the closed browser's processes take 8 s to end: the fresh "
             "environment shares that browser, whose refusals until then cost nothing",
     .runtime = with([](Runtime& r) {
         // Closed at 20 s, the browser ends at 28 s, but the wait for it is given up earlier. The
         // environment then joins a browser that can make no web view. The refusals must not
         // count: the missed load and the renderer's exit at 40 s are two failures within a
         // minute, and a third would end the setup.
         r.endless_loads = {1};
         r.browser_exit = 8s;
     }),
     .play = at(40s, render_exits),
     .documents = 2,
     .environments = -1,
     .web_views = -1,
     .also = [](const Sim& sim) { EXPECT_GE(sim.environment_times().back(), 28s); }},
    {.what = "the first page never loads, and the closed browser of a runtime that does not tell when its "
             "processes end takes 6 s to end: the fresh environment shares it, and its refusals cost nothing",
     .runtime = with([](Runtime& r) {
         // The same as above with an end nobody tells of: closed at 20 s, the browser ends at 26
         // s, so the last environment asked for cannot be earlier.
         r.endless_loads = {1};
         r.browser_exit = 6s;
         r.exit_event = false;
     }),
     .play = at(40s, render_exits),
     .documents = 2,
     .environments = -1,
     .web_views = -1,
     .also = [](const Sim& sim) { EXPECT_GE(sim.environment_times().back(), 26s); }},
    {.what = "the old environment's processes end once a new one is in use",
     .runtime = with([](Runtime& r) { r.browser_exit = 8s; }),
     .play = both(at(loaded, browser_exits()), at(10s, browser_exits())),
     .documents = 3,
     .environments = 3,
     .web_views = 3,
     // The second browser's end is waited for, not taken from the first's.
     .also = [](const Sim& sim) { expect_environment_asked(sim, 2, 15s, 15s); }},
    {.what = "the browser exits twice in a row",
     .runtime = {},
     .play = both(at(loaded, browser_exits()), at(loaded + 2500ms, browser_exits())),
     .documents = 3,
     .environments = 3,
     .web_views = 3},
    // The page's renderer.
    {.what = "the renderer exits and the runtime's error page completes",
     .runtime = {},
     .play = two_render_exits,
     .documents = 3,
     .also = [](const Sim& sim) { EXPECT_EQ(sim.reloads(), 2); }},
    {.what = "the renderer exits and the runtime's error page starts before the exit is reported",
     .runtime = with([](Runtime& r) { r.error_page = ErrorPage::starts; }),
     .play = two_render_exits,
     .documents = 3,
     .also = [](const Sim& sim) { EXPECT_EQ(sim.reloads(), 2); }},
    {.what = "the renderer exits and the runtime's error page comes silently",
     .runtime = with([](Runtime& r) { r.error_page = ErrorPage::silent; }),
     .play = two_render_exits,
     .documents = 3},
    {.what = "the page navigates itself, then its renderer exits",
     .runtime = {},
     .play = both(at(loaded, [](Sim& sim) { sim.page_navigates_itself(); }), at(2 * loaded, render_exits)),
     .documents = 3},
    {.what = "a navigation is cancelled: no failure, so two renderer exits are recovered from",
     .runtime = {},
     .play = both(at(500ms, [](Sim& sim) { sim.cancelled_navigation(); }), two_render_exits),
     .documents = 3},
    {.what = "the runtime's other processes fail",
     .runtime = {},
     .play = both(at(loaded, [](Sim& sim) { sim.other_process_fails(); }),
                  both(at(2 * loaded, [](Sim& sim) { sim.other_process_fails(); }),
                       at(3 * loaded, [](Sim& sim) { sim.other_process_fails(); }))),
     .also = [](const Sim& sim) { EXPECT_EQ(sim.reloads(), 0); }},
    // Loads that fail.
    {.what = "a reload fails after a renderer's exit",
     .runtime = with([](Runtime& r) { r.failing_loads = {2}; }),
     .play = at(loaded, render_exits),
     .documents = 2},
    {.what = "every reload after a renderer's exit fails",
     .runtime = with([](Runtime& r) {
         // The exit at 1 s and two failed reloads of 200 ms each make three failures by about 1.4
         // s. Loads 4 and 5 are listed in case the policy tried on; the reason shows that it does
         // not.
         r.failing_loads = {2, 3, 4, 5};
     }),
     .play = at(loaded, render_exits),
     .reason = gave_up_after({render_exit, load_failed, load_failed}),
     .ends_from = loaded,
     .ends_to = loaded + 1s},
    {.what = "the web view refuses a reload: it is made again from a fresh environment",
     .runtime = with([](Runtime& r) { r.refused_reloads = {1}; }),
     .play = at(loaded, render_exits),
     .documents = 2,
     .environments = 2,
     .web_views = 2},
    {.what = "a reload whose completion never comes",
     .runtime = with([](Runtime& r) { r.endless_loads = {2}; }),
     .play = at(loaded, render_exits),
     .documents = 2,
     .environments = 2,
     .web_views = 2},
    // Hangs.
    {.what = "a hang of 20 s",
     .runtime = {},
     .play = at(loaded, hang(20s)),
     .also = [](const Sim& sim) { EXPECT_EQ(sim.reloads(), 0); }},
    {.what = "a hang whose script in the page never completes",
     .runtime = with([](Runtime& r) { r.probe = Probe::never; }),
     .play = at(loaded, hang(9s)),
     .also = [](const Sim& sim) { EXPECT_FALSE(sim.messages_held()); }},
    {.what = "a hang whose script in the page fails",
     .runtime = with([](Runtime& r) { r.probe = Probe::fails; }),
     .play = at(loaded, hang(9s)),
     .also = [](const Sim& sim) { EXPECT_FALSE(sim.messages_held()); }},
    {.what = "a hang of 20 s reported every 15 s",
     .runtime = with([](Runtime& r) { r.report_period = 15s; }),
     .play = at(loaded, hang(20s)),
     .also = [](const Sim& sim) { EXPECT_EQ(sim.reloads(), 0); }},
    {.what = "a hang of 50 s reported every 15 s, whose script never completes",
     .runtime = with([](Runtime& r) {
         // With reports at 3, 18 and 33 s the gaps are long, and no probe answers in them. The
         // silence must not pass for the end of the hang, or the 30 s that end the setup at 33 s
         // would be counted anew.
         r.report_period = 15s;
         r.probe = Probe::never;
     }),
     .play = both(two_render_exits, at(3 * loaded, hang(50s))),
     .reason = gave_up_after({render_exit, render_exit, hang_told},
                             "; the page's render process has not responded for 30 s"),
     .ends_from = 3 * loaded + 30s,
     .ends_to = 3 * loaded + 30s,
     .documents = 3},
    {.what = "a hang of 50 s reported every 15 s",
     .runtime = with([](Runtime& r) { r.report_period = 15s; }),
     .play = at(loaded, hang(50s)),
     .documents = 2,
     .web_views = 2},
    {.what = "a hang past the limit: the web view is made again in the same environment",
     .runtime = {},
     .play = at(loaded, hang(40s)),
     .documents = 2,
     .web_views = 2},
    {.what = "a hang past the limit when two failures came within the minute",
     .runtime = {},
     .play = both(two_render_exits, at(3 * loaded, hang(120s))),
     .reason = gave_up_after({render_exit, render_exit, hang_told},
                             "; the page's render process has not responded for 30 s"),
     .ends_from = 3 * loaded + 30s,
     .ends_to = 3 * loaded + 30s,
     .documents = 3},
    {.what = "a hang that ends in the renderer's exit when two failures came within the minute",
     .runtime = {},
     .play = both(two_render_exits, at(3 * loaded, hang(9s, true))),
     .reason = gave_up_after({render_exit, render_exit, std::string(hang_told) + ", then exited"}),
     .ends_from = 3 * loaded + 9s,
     .ends_to = 3 * loaded + 9s,
     .documents = 3},
    {.what = "a hang that ends in the renderer's exit, then the browser's exit",
     .runtime = {},
     .play = both(at(loaded, hang(9s, true)), at(20s, browser_exits())),
     .documents = 3,
     .environments = 2,
     .web_views = 2},
    {.what = "the remade web view shares the hung renderer",
     .runtime = with([](Runtime& r) { r.shared_renderer = true; }),
     .play = at(loaded, hang(60s)),
     .documents = 2,
     .environments = 2,
     .web_views = 3},
    {.what = "the browser exits while the web view is made again for a hang",
     .runtime = with([](Runtime& r) {
         // The hang starts at 1 s and reaches its limit at 31 s, when web view 2 is asked for; it
         // would come at 36 s. The browser exits at 33 s and its processes end 300 ms later, so
         // the new environment is due at 33.3 s, before web view 2 is answered.
         r.late_web_views = {{2, 5s}};
     }),
     .play = both(at(loaded, hang(60s)), at(loaded + 32s, browser_exits())),
     .documents = 2,
     .environments = 2,
     .web_views = 3,
     // The old web view's report of the exit is the environment's: the renewal does not wait for the new one.
     .also = [](const Sim& sim) { expect_environment_asked(sim, 1, loaded + 32300ms, loaded + 32300ms); }},
    {.what = "the browser exits while the web view is made again, reported after the new one is refused",
     .runtime = with([](Runtime& r) {
         // Here web view 2 is refused at 36 s because its browser has gone, while the old web view
         // reports the exit only at 39 s. Both tell of the same exit, so the late report must not
         // begin a second renewal, which would take the environments to 3.
         r.late_web_views = {{2, 5s}};
     }),
     .play = both(at(loaded, hang(60s)), at(loaded + 32s, browser_exits(6s))),
     .documents = 2,
     .environments = 2,
     .web_views = 3},
    // The budget.
    {.what = "the browser exits, the renderer hangs, then exits: the third failure within a minute",
     .runtime = {},
     .play = both(at(loaded, browser_exits()), both(at(5s, hang(14s)), at(25s, render_exits))),
     .reason = gave_up_after({browser_exit, hang_told, render_exit}),
     .ends_from = 25s,
     .ends_to = 25s,
     .documents = 2,
     .environments = 2,
     .web_views = 2},
    {.what = "failures spread over more than a minute",
     .runtime = {},
     .play = both(at(loaded, render_exits), both(at(40s, render_exits), at(70s, browser_exits()))),
     .documents = 4,
     .environments = 2,
     .web_views = 2},
};

} // namespace

TEST(PageRecovery, PlaysEachScenarioAsTheRuntimeDocumentsIt) {
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        // Each scenario has a simulation and a policy of its own, so failures counted in one do
        // not use up the budget of the next.
        Sim sim(scenario.runtime);
        scenario.play(sim);
        // Well beyond the last thing that can happen: the latest fault strikes at 70 s and the
        // longest hang would end at 123 s.
        sim.run_until(200s);
        EXPECT_EQ(sim.reason(), scenario.reason);
        if (scenario.reason) {
            // Guards the two dereferences below and leaves the test if the setup did not end, so
            // the scenarios after this one are not played then.
            ASSERT_TRUE(sim.ended_at());
            EXPECT_GE(*sim.ended_at(), scenario.ends_from);
            EXPECT_LE(*sim.ended_at(), scenario.ends_to);
        }
        EXPECT_EQ(sim.documents(), scenario.documents);
        // A negative count means the number of requests is open, because it depends on how often
        // the policy asks while the old browser still ends.
        if (scenario.environments >= 0) {
            EXPECT_EQ(sim.environments_asked(), scenario.environments);
        }
        if (scenario.web_views >= 0) {
            EXPECT_EQ(sim.web_views_asked(), scenario.web_views);
        }
        EXPECT_FALSE(sim.released_into_hang());
        // A window that survives must have let its messages go by the end, or the page would wait
        // for them for ever. After giving up they may stay held.
        if (!scenario.reason) {
            EXPECT_FALSE(sim.messages_held());
        }
        if (scenario.also)
            scenario.also(sim);
    }
}
