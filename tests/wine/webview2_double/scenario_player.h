// Plays the scenario's steps against the page, one step per turn of the UI thread's message loop, so the
// host serves its own work (answers from the worker, window messages) between them. There is one player for
// the process: when the host makes a new web view (after the browser process has gone), the steps go on
// against the new one.
#pragma once

#include "controller.h"
#include "page.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace webview2_double {

class Environment;

class ScenarioPlayer : public std::enable_shared_from_this<ScenarioPlayer> {
public:
    // The process's player, made with `steps` on first use.
    static std::shared_ptr<ScenarioPlayer> of_process(const std::vector<nlohmann::json>& steps);

    explicit ScenarioPlayer(std::vector<nlohmann::json> steps) : m_steps(std::move(steps)) {}

    // The host's new web view, made by `controller` in `environment`: the page side now plays on it, its
    // navigations, error pages and hang reports as `scenario` says. The steps start after its first document
    // has loaded.
    void attach(ComPtr<Environment> environment, ComPtr<Controller> controller, ComPtr<WebView> web_view,
                const Scenario& scenario);
    // The host has closed `controller`. When it is the last one handed over and has not navigated yet (one
    // handed over late and closed at once), the steps go back to the web view they played on before.
    void closed(const Controller* controller);

private:
    void loaded(int document);
    void delivered(int document, const nlohmann::json& message);
    void play_next();
    // Runs one step; false while it is still waiting.
    bool play(const nlohmann::json& step);
    bool waited_enough(const nlohmann::json& step);
    bool timed_out(const nlohmann::json& step) const;
    bool hang(const nlohmann::json& step);
    // A process_failed step: raised now, or armed until the host posts the message it names.
    bool fail_process(const nlohmann::json& step);
    void raise_failure(const std::string& kind, unsigned notice_after_ms);

    std::vector<nlohmann::json> m_steps;
    std::size_t m_next = 0;
    struct Attached {
        ComPtr<Environment> environment;
        ComPtr<Controller> controller;
        std::shared_ptr<Page> page;
    };
    ComPtr<Environment> m_environment;
    ComPtr<Controller> m_controller;
    std::shared_ptr<Page> m_page;
    // The web view the steps played on before the last one was handed over, until the host navigates in that.
    std::optional<Attached> m_previous;
    bool m_started = false;
    int m_documents_loaded = 0;
    // Every message delivered so far, by document.
    std::map<int, std::vector<nlohmann::json>> m_delivered;
    // The failure a process_failed step waits to raise, until the host posts a message holding `after_post`.
    struct ArmedFailure {
        std::string kind;
        unsigned notice_after_ms;
        nlohmann::json after_post;
        bool raised = false;
    };
    std::optional<ArmedFailure> m_armed;
    std::chrono::steady_clock::time_point m_step_began;
    // Whether the hang step being played has begun.
    bool m_hanging = false;
};

} // namespace webview2_double
