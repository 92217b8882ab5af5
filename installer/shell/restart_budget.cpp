#include "restart_budget.h"

#include <utility>

namespace quillmark::shell {

bool RestartBudget::allows_restart_after_failure(Clock::time_point now, std::string what) {
    while (!m_failures.empty() && now - m_failures.front().at >= m_period)
        m_failures.pop_front();
    m_failures.push_back({now, std::move(what)});
    return static_cast<int>(m_failures.size()) < m_limit;
}

void RestartBudget::retell(Clock::time_point at, std::string what) {
    for (auto& failure : m_failures)
        if (failure.at == at) {
            failure.what = std::move(what);
            return;
        }
}

std::vector<std::string> RestartBudget::recent_failures() const {
    std::vector<std::string> told;
    for (const auto& failure : m_failures)
        told.push_back(failure.what);
    return told;
}

} // namespace quillmark::shell
