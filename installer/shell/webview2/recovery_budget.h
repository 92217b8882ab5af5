// How often the web view may be brought back after its processes have failed: the third failure within a
// minute means it cannot be, and the setup ends instead of looping through failures.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace quillmark::shell::webview2 {

class RecoveryBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t failures_allowed = 3;
    static constexpr Clock::duration span = std::chrono::minutes(1);

    // Counts a failure at `now`; false when it is the third within the span.
    bool may_recover(Clock::time_point now) {
        std::erase_if(m_failures, [now](Clock::time_point failed) { return now - failed >= span; });
        m_failures.push_back(now);
        return m_failures.size() < failures_allowed;
    }

private:
    std::vector<Clock::time_point> m_failures;
};

} // namespace quillmark::shell::webview2
