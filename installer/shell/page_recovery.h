// How a window brings its page back when the web view's processes fail: what the runtime reports and the
// passing of time go in, what the window is to do comes out. No web view is touched here, so the same rule
// serves both windows and is checked without a runtime.
//
// An attempt is one web view, from the request for it (or for its environment) until it is replaced. What a
// window reports carries the attempt it came from, and news of an attempt that has been replaced is dropped;
// a browser's exit is news of every web view of its environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "restart_budget.h"

namespace quillmark::shell {

// The bounds the policy keeps, in one place.
struct RecoveryLimits {
    // Failures that end the setup: the `failures`-th within `period` is one too many.
    int failures = 3;
    std::chrono::seconds period{60};
    // How long the page's renderer may go without answering before the web view is made again. The runtime
    // names a busy system among the causes of a hang: the elevated installer and a virus scanner can stall
    // the page for many seconds, and waiting loses nothing. Thirty seconds is beyond what a loaded machine
    // stalls a page for, and short enough that a page stuck for good comes back before the user gives up.
    std::chrono::seconds longest_hang{30};
    // How long a web view may take from its request (or its environment's) until its first page has loaded,
    // and a reload until the page has loaded again. A stalled browser never answers; the window would stay
    // blank for good.
    std::chrono::seconds longest_making{20};
    // How long a renewal waits for the old browser's processes to end before it asks for a fresh environment
    // on the same data folder: the runtime asks for that wait, but another program sharing the browser keeps
    // it running.
    std::chrono::seconds longest_browser_exit{5};
    // While the old browser still ends, the runtime refuses an environment of another version: it is asked
    // again after this pause, within the bound on the making.
    std::chrono::seconds refused_pause{1};
};

class PageRecovery {
public:
    using Clock = RestartBudget::Clock;
    using Attempt = unsigned;
    // A bound the window times for the policy, handed back through bound_ended().
    using Bound = std::uint64_t;

    enum class Failure { browser_exited, render_exited, render_unresponsive, other };

    struct Action {
        enum Kind {
            // Ask the runtime for a fresh environment, for `attempt`.
            request_environment,
            // Make a web view for `attempt` from the environment in hand; a web view still shown stays until
            // the
            // new one exists, then goes (closing a browser's last web view shuts the browser down).
            make_web_view,
            // The web view handed over is not the current attempt's: close it at once.
            discard_web_view,
            // Take the web view handed over for the current attempt.
            adopt_web_view,
            // Close every web view: their page is gone.
            close_web_views,
            // Load the page again in the web view there.
            reload,
            // Run a script in the page: its completion (page_answered) is the renderer answering.
            probe_page,
            // Messages wait for the page (its renderer does not respond), or go to it again.
            hold_messages,
            release_messages,
            // Call bound_ended(`bound`) once `delay` has passed.
            start_bound,
            // End the setup: `reason` says why.
            give_up,
        };
        Kind kind;
        Attempt attempt = 0;
        Bound bound = 0;
        std::chrono::milliseconds delay{};
        std::string reason{};

        bool operator==(const Action&) const = default;
    };
    using Actions = std::vector<Action>;

    explicit PageRecovery(RecoveryLimits limits = {});

    // The environment for the first attempt has been asked for.
    Actions start(Clock::time_point now);
    Attempt current_attempt() const { return m_attempt; }
    // Whether news of `attempt` is still wanted: it is the current attempt, and the setup has not given up.
    bool is_current(Attempt attempt) const { return !m_given_up && attempt == m_attempt; }
    bool awaits_environment() const { return m_environment == Environment::asked; }

    // The environment asked for: `exit_watched` when the runtime tells when its browser's processes end.
    Actions environment_ready(Clock::time_point now, bool exit_watched);
    // The runtime refused the environment, `browser_ending` when the refusal is one a browser still ending on
    // the data folder gives; `why` tells it.
    Actions environment_refused(Clock::time_point now, bool browser_ending, std::string why);
    // The processes of the browser of the environment given for `environment` (current_attempt() when it was
    // handed over) have all ended.
    Actions browser_processes_ended(Clock::time_point now, Attempt environment);
    Actions web_view_made(Clock::time_point now, Attempt attempt);
    // The web view could not be made: `browser_gone` when the runtime says its browser has gone.
    Actions web_view_refused(Clock::time_point now, Attempt attempt, bool browser_gone, std::string why);
    // The window asked the web view to open the page.
    void page_opened(Attempt attempt);
    void navigation_started(Attempt attempt, std::uint64_t navigation, bool by_user);
    // `status` is the runtime's web error status, shown when a load fails.
    Actions navigation_completed(Clock::time_point now, Attempt attempt, std::uint64_t navigation,
                                 bool succeeded, bool cancelled, int status);
    // The web view would not start a reload.
    Actions reload_refused(Clock::time_point now, Attempt attempt);
    Actions process_failed(Clock::time_point now, Attempt attempt, Failure failure);
    // The script probe_page asked for completed: `answered` unless it failed.
    Actions page_answered(Clock::time_point now, Bound probe, bool answered);
    Actions bound_ended(Clock::time_point now, Bound bound);
    // The setup ends otherwise (the missing-runtime dialog shows): nothing is brought back any more.
    void stop();

private:
    enum class Environment { none, asked, ready };
    // A hang of the page's renderer, from its first report until the page answers again: one failure.
    struct Hang {
        // Whether the budget had room for it, so the web view may be made again for it.
        bool may_remake;
        Clock::time_point counted_at;
        Bound limit;
        // The script on its way to the page, if any.
        std::optional<Bound> probe{};
        // The reports of it so far, the time of the last one, the longest gap between two, and the bound on
        // the silence that tells that they have stopped.
        unsigned reports = 0;
        Clock::time_point last_report{};
        Clock::duration longest_gap{};
        std::optional<Bound> silence{};
    };
    // A new attempt: what was known of the last one's page goes.
    void next_attempt();
    Bound start_bound(Actions& actions, Clock::duration delay);
    void start_making(Actions& actions);
    // Counts a failure; false (having given up) when the budget is spent.
    bool count(Actions& actions, Clock::time_point now, std::string what);
    void renew(Actions& actions);
    void request_environment(Actions& actions);
    void remake(Actions& actions);
    void reload(Actions& actions);
    void wait_for_page(Actions& actions, Clock::time_point now);
    void page_responding(Actions& actions);
    void give_up(Actions& actions, const std::string& since);
    void end(Actions& actions, std::string why);

    RecoveryLimits m_limits;
    RestartBudget m_budget;
    bool m_given_up = false;
    Attempt m_attempt = 1;
    Bound m_bounds = 0;
    // The environment in use (or asked for), the attempt it was given for, whether the runtime tells when its
    // browser's processes end and whether they have, and whether the browser has had a web view (so closing
    // its web views shuts it down) or exited.
    Environment m_environment = Environment::none;
    Attempt m_environment_since = 1;
    bool m_exit_watched = false;
    bool m_browser_ended = false;
    bool m_browser_busy = false;
    // The environment the last renewal replaced, whether its browser's processes are known to have ended (or
    // that closing its web views did not shut it down), and the bound on a renewal's wait for them to end (or
    // for the runtime to stop refusing a fresh environment or its web view).
    std::optional<Attempt> m_previous_environment;
    bool m_previous_ended = true;
    std::optional<Bound> m_renewal;
    // The bound on the making (or reloading) of the current attempt's page, until it loads.
    std::optional<Bound> m_making;
    // Whether the current web view was made because the last one's renderer hung: a hang reported while its
    // page has not loaded is that hang again, in a renderer the two share.
    bool m_made_for_hang = false;
    std::optional<Hang> m_hang;
    // The navigation loading the page, from its start until it completes, and the navigations the window has
    // asked for that have not started yet.
    std::optional<std::uint64_t> m_loading;
    unsigned m_navigations_asked = 0;
};

} // namespace quillmark::shell
