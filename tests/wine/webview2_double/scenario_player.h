// Plays the scenario's steps against the page, one step per turn of the UI thread's message loop, so the
// host serves its own work (answers from the worker, window messages) between them.
#pragma once

#include "page.h"
#include "scenario.h"

#include <chrono>
#include <memory>

namespace webview2_double {

class ScenarioPlayer : public std::enable_shared_from_this<ScenarioPlayer> {
public:
    ScenarioPlayer(std::vector<nlohmann::json> steps, ComPtr<WebView> web_view)
        : m_steps(std::move(steps)), m_page(std::move(web_view)) {}

    // The host navigated: load the page, and start the steps after the first load.
    void navigated(const std::wstring& uri);

private:
    void play_next();
    // Runs one step; false while a wait step is still waiting.
    bool play(const nlohmann::json& step);
    bool waited_enough(const nlohmann::json& step);

    std::vector<nlohmann::json> m_steps;
    std::size_t m_next = 0;
    Page m_page;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_step_began;
};

} // namespace webview2_double
