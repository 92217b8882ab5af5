#include "page_recovery.h"

#include <algorithm>
#include <utility>

namespace quillmark::shell {

namespace {

using Action = PageRecovery::Action;

constexpr char browser_exit_name[] = "the browser process exited";
constexpr char render_exit_name[] = "the page's render process exited";
constexpr char hang_name[] = "the page's render process stopped responding";

std::chrono::milliseconds in_ms(PageRecovery::Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

} // namespace

PageRecovery::PageRecovery(RecoveryLimits limits)
    : m_limits(limits), m_budget(limits.failures, limits.period) {}

PageRecovery::Bound PageRecovery::start_bound(Actions& actions, Clock::duration delay) {
    const Bound bound = ++m_bounds;
    actions.push_back({.kind = Action::start_bound, .bound = bound, .delay = in_ms(delay)});
    return bound;
}

void PageRecovery::start_making(Actions& actions) {
    m_making = start_bound(actions, m_limits.longest_making);
}

void PageRecovery::next_attempt() {
    ++m_attempt;
    m_hang.reset();
    m_loading.reset();
    m_navigations_asked = 0;
    m_made_for_hang = false;
    m_making.reset();
}

bool PageRecovery::count(Actions& actions, Clock::time_point now, std::string what) {
    if (m_budget.allows_restart_after_failure(now, std::move(what)))
        return true;
    give_up(actions, "");
    return false;
}

PageRecovery::Actions PageRecovery::start(Clock::time_point) {
    Actions actions;
    m_environment = Environment::asked;
    start_making(actions);
    return actions;
}

void PageRecovery::stop() {
    m_given_up = true;
}

PageRecovery::Actions PageRecovery::environment_ready(Clock::time_point, bool exit_watched) {
    Actions actions;
    if (m_given_up || !awaits_environment())
        return actions;
    m_environment = Environment::ready;
    m_exit_watched = exit_watched;
    m_browser_ended = false;
    m_browser_busy = false;
    actions.push_back({.kind = Action::make_web_view, .attempt = m_attempt});
    return actions;
}

// While the old browser's processes still end, the runtime refuses an environment of a newer version on the
// same data folder: the request waits for them (or a pause), and the bound on the making keeps the wait
// within the budget.
PageRecovery::Actions PageRecovery::environment_refused(Clock::time_point, bool browser_ending,
                                                        std::string why) {
    Actions actions;
    if (m_given_up || !awaits_environment())
        return actions;
    if (!browser_ending || !m_previous_environment) {
        end(actions, std::move(why));
        return actions;
    }
    m_environment = Environment::none;
    m_renewal = start_bound(actions, m_limits.refused_pause);
    return actions;
}

PageRecovery::Actions PageRecovery::browser_processes_ended(Clock::time_point, Attempt environment) {
    Actions actions;
    if (m_given_up)
        return actions;
    if (environment == m_previous_environment)
        m_previous_ended = true;
    if (environment == m_environment_since && m_environment == Environment::ready)
        m_browser_ended = true;
    else if (environment == m_previous_environment && m_renewal)
        request_environment(actions);
    return actions;
}

PageRecovery::Actions PageRecovery::web_view_made(Clock::time_point, Attempt attempt) {
    Actions actions;
    // A web view that comes too late, once another has been asked for, goes at once.
    if (!is_current(attempt)) {
        actions.push_back({.kind = Action::discard_web_view, .attempt = attempt});
        return actions;
    }
    m_browser_busy = true;
    actions.push_back({.kind = Action::adopt_web_view, .attempt = attempt});
    return actions;
}

PageRecovery::Actions PageRecovery::web_view_refused(Clock::time_point now, Attempt attempt,
                                                     bool browser_gone, std::string why) {
    if (!is_current(attempt))
        return {};
    Actions actions;
    // A fresh environment asked for while the old browser still shuts down shares that browser, which makes
    // no web view until its processes have ended: a fresh one is asked for then (or after a pause), within
    // the bound on the making. Otherwise the browser went before its exit was reported: it is that exit.
    if (browser_gone && m_previous_environment && !m_previous_ended && !m_browser_busy) {
        m_environment = Environment::none;
        m_renewal = start_bound(actions, m_limits.refused_pause);
        return actions;
    }
    if (browser_gone)
        return process_failed(now, attempt, Failure::browser_exited);
    end(actions, std::move(why));
    return actions;
}

void PageRecovery::page_opened(Attempt attempt) {
    if (is_current(attempt))
        ++m_navigations_asked;
}

// The page loads in a navigation the window asked for, or one the page itself started; the runtime's own (its
// error page after a renderer's exit) loads nothing of it, however it ends.
void PageRecovery::navigation_started(Attempt attempt, std::uint64_t navigation, bool by_user) {
    if (!is_current(attempt))
        return;
    const bool asked = m_navigations_asked > 0;
    if (asked)
        --m_navigations_asked;
    if (asked || by_user)
        m_loading = navigation;
}

PageRecovery::Actions PageRecovery::navigation_completed(Clock::time_point now, Attempt attempt,
                                                         std::uint64_t navigation, bool succeeded,
                                                         bool cancelled, int status) {
    Actions actions;
    if (!is_current(attempt))
        return actions;
    const bool loading = m_loading == navigation;
    if (loading)
        m_loading.reset();
    // Cancelled, or replaced by a later navigation, which completes on its own: nothing loaded or failed.
    if (!succeeded && cancelled)
        return actions;
    // A document of the page has loaded: whatever hung before it is gone, and the page is ready.
    if (succeeded) {
        m_hang.reset();
        m_making.reset();
        m_made_for_hang = false;
        actions.push_back({.kind = Action::release_messages});
        return actions;
    }
    // Each failed load counts like a failed process, so a page that never loads ends the setup rather than
    // leave its messages waiting.
    if (loading &&
        count(actions, now, "the page could not be loaded (web error status " + std::to_string(status) + ")"))
        reload(actions);
    return actions;
}

PageRecovery::Actions PageRecovery::reload_refused(Clock::time_point, Attempt attempt) {
    Actions actions;
    if (is_current(attempt))
        renew(actions);
    return actions;
}

PageRecovery::Actions PageRecovery::process_failed(Clock::time_point now, Attempt attempt, Failure failure) {
    Actions actions;
    if (m_given_up || failure == Failure::other)
        return actions;
    const bool browser = failure == Failure::browser_exited;
    // The browser is every web view's of its environment: the one a new web view replaces reports its exit
    // too. A renderer's news counts only from the current web view.
    const bool current = browser ? m_environment == Environment::ready && attempt >= m_environment_since &&
                                       attempt <= m_attempt
                                 : is_current(attempt);
    if (!current)
        return actions;
    if (failure == Failure::render_unresponsive) {
        // A web view made for a hang may share the hung renderer, which reports the same hang to it.
        if (!(m_made_for_hang && m_making))
            wait_for_page(actions, now);
        return actions;
    }
    // A renderer that hangs and then exits (the user ended the frozen process, or the runtime did) is one
    // failure, which its first report counted already; it is told as both.
    const std::optional<Hang> hang = std::exchange(m_hang, std::nullopt);
    if (hang)
        m_budget.retell(hang->counted_at,
                        std::string(hang_name) + ", then " + (browser ? browser_exit_name : "exited"));
    const bool may_recover =
        hang ? hang->may_remake
             : m_budget.allows_restart_after_failure(now, browser ? browser_exit_name : render_exit_name);
    if (!may_recover) {
        give_up(actions, "");
        return actions;
    }
    if (browser) {
        m_browser_busy = true;
        renew(actions);
    } else {
        // A new render process shows the runtime's error page: the page loads afresh.
        reload(actions);
    }
    return actions;
}

// One hang is one failure, counted at its first report, however often the runtime reports it. The page's
// messages wait meanwhile, so that they reach the same document once it answers again. The runtime gives no
// notice of that: a script's completion is the notice, or, should it fail or never come, the reports
// stopping, which is learnt only from the gaps between them, since the runtime names no period.
void PageRecovery::wait_for_page(Actions& actions, Clock::time_point now) {
    if (!m_hang) {
        const bool may_remake = m_budget.allows_restart_after_failure(now, hang_name);
        actions.push_back({.kind = Action::hold_messages});
        m_hang = Hang{.may_remake = may_remake,
                      .counted_at = now,
                      .limit = start_bound(actions, m_limits.longest_hang)};
    }
    Hang& hang = *m_hang;
    if (hang.reports > 0)
        hang.longest_gap = std::max(hang.longest_gap, now - hang.last_report);
    hang.last_report = now;
    ++hang.reports;
    if (hang.longest_gap > Clock::duration::zero())
        hang.silence = start_bound(actions, 2 * hang.longest_gap);
    if (!hang.probe) {
        hang.probe = ++m_bounds;
        actions.push_back({.kind = Action::probe_page, .attempt = m_attempt, .bound = *hang.probe});
    }
}

PageRecovery::Actions PageRecovery::page_answered(Clock::time_point, Bound probe, bool answered) {
    Actions actions;
    if (m_given_up || !m_hang || m_hang->probe != probe)
        return actions;
    // A script that failed tells nothing of the renderer: the next report asks again, and the limit holds.
    m_hang->probe.reset();
    if (answered)
        page_responding(actions);
    return actions;
}

void PageRecovery::page_responding(Actions& actions) {
    m_hang.reset();
    actions.push_back({.kind = Action::release_messages});
}

PageRecovery::Actions PageRecovery::bound_ended(Clock::time_point now, Bound bound) {
    Actions actions;
    if (m_given_up)
        return actions;
    if (m_making == bound) {
        m_making.reset();
        if (count(actions, now,
                  "the web view was not ready within " + std::to_string(m_limits.longest_making.count()) +
                      " s"))
            renew(actions);
    } else if (m_hang && m_hang->limit == bound) {
        const bool may_remake = m_hang->may_remake;
        m_hang.reset();
        if (may_remake)
            remake(actions);
        else
            give_up(actions, "; the page's render process has not responded for " +
                                 std::to_string(m_limits.longest_hang.count()) + " s");
    } else if (m_hang && m_hang->silence == bound) {
        page_responding(actions);
    } else if (m_renewal == bound) {
        request_environment(actions);
    }
    return actions;
}

// The web views are closed for good once their browser has gone (or the page could not be made ready in
// them), and so is the environment: a fresh one makes a new web view in the same window. It is asked for once
// the old browser's processes have ended, so that it starts a runtime updated meanwhile, or once they have
// had their time, since another program may keep that browser running. A browser that never had a web view,
// and did not exit, is not shut down by the closing: nothing is waited for.
void PageRecovery::renew(Actions& actions) {
    const bool wait =
        m_environment == Environment::ready && m_exit_watched && !m_browser_ended && m_browser_busy;
    if (m_environment == Environment::ready) {
        m_previous_environment = m_environment_since;
        // Closing the web views shuts the browser down, unless it never had one or has ended: a runtime that
        // does not tell when its processes end is not waited for, yet may still be shutting down.
        m_previous_ended = m_browser_ended || !m_browser_busy;
    }
    next_attempt();
    m_environment_since = m_attempt;
    m_environment = Environment::none;
    actions.push_back({.kind = Action::close_web_views, .attempt = m_attempt});
    start_making(actions);
    if (wait)
        m_renewal = start_bound(actions, m_limits.longest_browser_exit);
    else
        request_environment(actions);
}

void PageRecovery::request_environment(Actions& actions) {
    m_renewal.reset();
    m_environment = Environment::asked;
    actions.push_back({.kind = Action::request_environment, .attempt = m_attempt});
}

// The browser still runs, so its environment makes the new web view, while the old one still holds the
// browser. The hung renderer goes with the old web view, unless the new one shares it; then the new page does
// not load, and the bound on its making renews the web view from a fresh environment.
void PageRecovery::remake(Actions& actions) {
    next_attempt();
    m_made_for_hang = true;
    start_making(actions);
    actions.push_back({.kind = Action::make_web_view, .attempt = m_attempt});
}

// Whatever navigation was loading the page is replaced (or went with the renderer); a reload whose page never
// loads is bounded as a making is.
void PageRecovery::reload(Actions& actions) {
    m_loading.reset();
    ++m_navigations_asked;
    start_making(actions);
    actions.push_back({.kind = Action::reload, .attempt = m_attempt});
}

// The failures that spent the budget, told in the order they happened, then `since`: what has happened since
// the last of them.
void PageRecovery::give_up(Actions& actions, const std::string& since) {
    const auto failures = m_budget.recent_failures();
    std::string told;
    for (const auto& what : failures)
        told += (told.empty() ? "" : ", then ") + what;
    end(actions, "the web view could not be brought back after " + std::to_string(failures.size()) +
                     " failures within a minute: " + told + since);
}

void PageRecovery::end(Actions& actions, std::string why) {
    m_given_up = true;
    actions.push_back({.kind = Action::give_up, .reason = std::move(why)});
}

} // namespace quillmark::shell
