// When the shell stops bringing back a page whose process keeps ending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restart_budget.h"

using quillmark::shell::RestartBudget;
using namespace std::chrono_literals;

TEST(RestartBudget, TheThirdFailureWithinAMinuteIsTooMany) {
    struct Case {
        const char* what;
        std::vector<RestartBudget::Clock::duration> failures; // since the start
        std::vector<bool> allowed;
    };
    const Case cases[] = {
        {"one failure", {0s}, {true}},
        {"three at once", {0s, 0s, 0s}, {true, true, false}},
        {"three within the minute", {0s, 30s, 59s}, {true, true, false}},
        {"the first has left the minute", {0s, 30s, 60s}, {true, true, true}},
        {"spread out", {0s, 50s, 100s, 150s, 200s}, {true, true, true, true, true}},
        {"a burst after a quiet spell", {0s, 100s, 101s, 102s}, {true, true, true, false}},
        {"still too many after giving up", {0s, 1s, 2s, 3s}, {true, true, false, false}},
        {"the first has just left the minute", {0s, 61s, 62s, 63s}, {true, true, true, false}},
    };
    for (const auto& c : cases) {
        RestartBudget budget(3, 1min);
        const RestartBudget::Clock::time_point start{};
        std::vector<bool> allowed;
        for (auto at : c.failures)
            allowed.push_back(budget.allows_restart_after_failure(start + at));
        EXPECT_EQ(allowed, c.allowed) << c.what;
    }
}

// What the shell tells when it gives up: the failures of the last minute as they happened, oldest first.
TEST(RestartBudget, TellsTheFailuresOfThePeriodInOrder) {
    RestartBudget budget(3, 1min);
    const RestartBudget::Clock::time_point start{};
    budget.allows_restart_after_failure(start, "browser exited");
    budget.allows_restart_after_failure(start + 70s, "renderer hung");
    budget.allows_restart_after_failure(start + 80s, "renderer exited");
    EXPECT_FALSE(budget.allows_restart_after_failure(start + 90s, "page not loaded"));
    EXPECT_EQ(budget.recent_failures(),
              (std::vector<std::string>{"renderer hung", "renderer exited", "page not loaded"}));
}

// A failure that turns out to be more than it seemed (a hang that ended in an exit) is told as such, in its
// place; one that has left the period stays gone.
TEST(RestartBudget, RetellsAFailureInItsPlace) {
    RestartBudget budget(3, 1min);
    const RestartBudget::Clock::time_point start{};
    budget.allows_restart_after_failure(start, "browser exited");
    budget.allows_restart_after_failure(start + 10s, "renderer hung");
    budget.allows_restart_after_failure(start + 20s, "page not loaded");
    budget.retell(start + 10s, "renderer hung, then exited");
    EXPECT_EQ(budget.recent_failures(),
              (std::vector<std::string>{"browser exited", "renderer hung, then exited", "page not loaded"}));
    budget.allows_restart_after_failure(start + 65s, "renderer exited");
    budget.retell(start, "browser exited twice");
    EXPECT_EQ(budget.recent_failures(),
              (std::vector<std::string>{"renderer hung, then exited", "page not loaded", "renderer exited"}));
}
