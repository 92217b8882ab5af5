#include "restart_budget.h"

namespace quillmark::shell {

bool RestartBudget::allows_restart_after_failure(Clock::time_point now) {
    while (!m_failures.empty() && now - m_failures.front() >= m_period)
        m_failures.pop_front();
    m_failures.push_back(now);
    return static_cast<int>(m_failures.size()) < m_limit;
}

} // namespace quillmark::shell
