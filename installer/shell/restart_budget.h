// How often something the shell brings back after it fails (the page's web process) may fail before the shell
// gives up on it: `limit` failures within one `period` are too many.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace quillmark::shell {

class RestartBudget {
public:
    using Clock = std::chrono::steady_clock;

    RestartBudget(int limit, Clock::duration period) : m_limit(limit), m_period(period) {}

    // Records a failure at `now`, `what` saying what failed: true when it may be brought back once more,
    // false when this failure is the limit-th within the last period.
    bool allows_restart_after_failure(Clock::time_point now, std::string what = {});

    // Tells the failure recorded at `at` as `what` from now on, if it is still within the period: what has
    // since been learnt of it.
    void retell(Clock::time_point at, std::string what);

    // What failed, oldest first, for the failures within the period up to the last one recorded: what the
    // shell gives up on when the budget is spent.
    std::vector<std::string> recent_failures() const;

private:
    struct Failure {
        Clock::time_point at;
        std::string what;
    };
    int m_limit;
    Clock::duration m_period;
    // The failures within the last period, oldest first.
    std::deque<Failure> m_failures;
};

} // namespace quillmark::shell
