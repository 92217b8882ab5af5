#include "scenario_player.h"

#include "ui_queue.h"
#include "wide_text.h"

#include <map>

namespace webview2_double {

namespace {

const unsigned wait_poll_ms = 20;

COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_named(const std::string& name) {
    static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts{
        {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
        {"stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
        {"image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        {"script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        {"fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH}};
    const auto found = contexts.find(name);
    return found == contexts.end() ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH : found->second;
}

// Whether `message` holds every member of `wanted` with the same value.
bool holds(const nlohmann::json& message, const nlohmann::json& wanted) {
    if (!message.is_object())
        return false;
    for (const auto& [key, value] : wanted.items())
        if (!message.contains(key) || message[key] != value)
            return false;
    return true;
}

std::wstring text_of(const nlohmann::json& step, const char* key) {
    return wide(step.value(key, ""));
}

} // namespace

void ScenarioPlayer::navigated(const std::wstring& uri) {
    m_page.load(uri);
    if (m_started)
        return;
    m_started = true;
    m_step_began = std::chrono::steady_clock::now();
    run_later([self = shared_from_this()] { self->play_next(); });
}

void ScenarioPlayer::play_next() {
    if (m_page.web_view().closed())
        return;
    if (m_next == m_steps.size()) {
        record({{"page", "scenario_done"}});
        return;
    }
    if (!play(m_steps[m_next])) {
        run_later([self = shared_from_this()] { self->play_next(); }, wait_poll_ms);
        return;
    }
    ++m_next;
    m_step_began = std::chrono::steady_clock::now();
    run_later([self = shared_from_this()] { self->play_next(); });
}

bool ScenarioPlayer::play(const nlohmann::json& step) {
    const std::string action = step.value("do", "");
    if (action == "request") {
        m_page.request(text_of(step, "uri"), context_named(step.value("context", "fetch")));
    } else if (action == "message") {
        const nlohmann::json message = step.value("json", nlohmann::json());
        m_page.post_message(text_of(step, "source"),
                            wide(message.is_string() ? message.get<std::string>() : message.dump()));
    } else if (action == "navigate") {
        m_page.navigate(text_of(step, "uri"));
    } else if (action == "new_window") {
        m_page.open_new_window(text_of(step, "uri"));
    } else if (action == "wait" || action == "sleep") {
        return waited_enough(step);
    } else if (action == "mark") {
        record({{"page", "mark"}, {"name", step.value("name", "")}});
    } else {
        record({{"scenario_error", "unknown step " + step.dump()}});
    }
    return true;
}

bool ScenarioPlayer::waited_enough(const nlohmann::json& step) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_step_began);
    if (step.value("do", "") == "sleep")
        return elapsed.count() >= step.value("ms", 0);
    const nlohmann::json wanted = step.value("for", nlohmann::json::object());
    for (const auto& message : m_page.web_view().posted_messages())
        if (holds(message, wanted)) {
            record({{"page", "wait"}, {"for", wanted}, {"found", true}});
            return true;
        }
    if (elapsed.count() < step.value("timeout_ms", 10000))
        return false;
    record({{"page", "wait"}, {"for", wanted}, {"found", false}});
    return true;
}

} // namespace webview2_double
