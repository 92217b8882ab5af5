// How often something the shell brings back after it fails (the page's web process) may fail before the shell
// gives up on it: `limit` failures within one `period` are too many.
#pragma once

#include <chrono>
#include <deque>

namespace quillmark::shell {

class RestartBudget {
public:
    using Clock = std::chrono::steady_clock;

    RestartBudget(int limit, Clock::duration period) : m_limit(limit), m_period(period) {}

    // Records a failure at `now`: true when it may be brought back once more, false when this failure is the
    // limit-th within the last period.
    bool allows_restart_after_failure(Clock::time_point now);

private:
    int m_limit;
    Clock::duration m_period;
    // The failures within the last period, oldest first.
    std::deque<Clock::time_point> m_failures;
};

} // namespace quillmark::shell
