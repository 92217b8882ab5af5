#include "scenario_player.h"

#include "environment.h"
#include "event_args.h"
#include "ui_queue.h"
#include "wide_text.h"

namespace webview2_double {

namespace {

const unsigned wait_poll_ms = 20;

// The scenario names only these (it is checked when it is read).
COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_named(const std::string& name) {
    static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts{
        {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
        {"stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
        {"image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        {"script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        {"fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH}};
    return contexts.at(name);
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

const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> failure_kinds{
    {"browser_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
    {"render_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED}};

} // namespace

std::shared_ptr<ScenarioPlayer> ScenarioPlayer::of_process(const std::vector<nlohmann::json>& steps) {
    static const auto player = std::make_shared<ScenarioPlayer>(steps);
    return player;
}

void ScenarioPlayer::attach(ComPtr<Environment> environment, ComPtr<Controller> controller,
                            ComPtr<WebView> web_view, const Scenario& scenario) {
    if (m_page)
        m_previous = Attached{m_environment, m_controller, m_page};
    m_environment = std::move(environment);
    m_controller = std::move(controller);
    std::weak_ptr<ScenarioPlayer> player = shared_from_this();
    m_page = std::make_shared<Page>(web_view, scenario.navigation_ms, scenario.error_page,
                                    scenario.unresponsive_report_ms, [player](int document) {
                                        if (auto self = player.lock())
                                            self->loaded(document);
                                    });
    web_view->on_navigate([player, page = std::weak_ptr<Page>(m_page)](
                              std::wstring uri, std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> fails) {
        auto loading = page.lock();
        if (!loading)
            return;
        if (auto self = player.lock(); self && self->m_page == loading)
            self->m_previous.reset();
        loading->load(uri, false, fails);
    });
    web_view->on_delivered([player](int document, const nlohmann::json& message) {
        if (auto self = player.lock())
            self->delivered(document, message);
    });
}

void ScenarioPlayer::closed(const Controller* controller) {
    if (controller != m_controller.Get() || !m_previous || m_previous->controller->closed())
        return;
    m_environment = std::move(m_previous->environment);
    m_controller = std::move(m_previous->controller);
    m_page = std::move(m_previous->page);
    m_previous.reset();
    record({{"page", "steps_back"}, {"document", m_page->web_view().document()}});
}

void ScenarioPlayer::loaded(int document) {
    m_documents_loaded = document;
    if (m_started)
        return;
    m_started = true;
    m_step_began = std::chrono::steady_clock::now();
    run_later([self = shared_from_this()] { self->play_next(); });
}

void ScenarioPlayer::delivered(int document, const nlohmann::json& message) {
    m_delivered[document].push_back(message);
    if (m_armed && !m_armed->raised && holds(message, m_armed->after_post)) {
        m_armed->raised = true;
        raise_failure(m_armed->kind, m_armed->notice_after_ms);
    }
}

void ScenarioPlayer::play_next() {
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
        m_page->request(text_of(step, "uri"), context_named(step.value("context", "fetch")));
    } else if (action == "message") {
        const nlohmann::json message = step.value("json", nlohmann::json());
        m_page->post_message(text_of(step, "source"),
                             wide(message.is_string() ? message.get<std::string>() : message.dump()));
    } else if (action == "navigate") {
        m_page->load(text_of(step, "uri"), true);
    } else if (action == "new_window") {
        m_page->open_new_window(text_of(step, "uri"));
    } else if (action == "wait" || action == "sleep") {
        return waited_enough(step);
    } else if (action == "hang") {
        return hang(step);
    } else if (action == "process_failed") {
        return fail_process(step);
    } else {
        record({{"page", "mark"}, {"name", step.value("name", "")}, {"unix_ms", unix_milliseconds()}});
    }
    return true;
}

bool ScenarioPlayer::timed_out(const nlohmann::json& step) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_step_began);
    return elapsed.count() >= step.value("timeout_ms", 10000);
}

bool ScenarioPlayer::waited_enough(const nlohmann::json& step) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_step_began);
    if (step.value("do", "") == "sleep")
        return elapsed.count() >= step.value("ms", 0);
    if (step.contains("document")) {
        const int wanted = step.value("document", 0);
        const bool loaded = m_documents_loaded >= wanted;
        if (!loaded && !timed_out(step))
            return false;
        record({{"page", "wait"}, {"document", wanted}, {"found", loaded}});
        return true;
    }
    const nlohmann::json wanted = step.value("for", nlohmann::json::object());
    const int document = m_page->web_view().document();
    for (const auto& message : m_delivered[document])
        if (document != 0 && holds(message, wanted)) {
            record({{"page", "wait"}, {"for", wanted}, {"document", document}, {"found", true}});
            return true;
        }
    if (!timed_out(step))
        return false;
    record({{"page", "wait"}, {"for", wanted}, {"found", false}});
    return true;
}

// The renderer hangs when the step begins; the steps after it wait until it has ended, by answering or by
// exiting.
bool ScenarioPlayer::hang(const nlohmann::json& step) {
    const unsigned ms = step.value("ms", 0u);
    const std::string ends_in = step.value("ends_in", "");
    if (!m_hanging) {
        m_hanging = true;
        m_page->hang(ms, ends_in.empty());
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_step_began);
    if (elapsed.count() < ms)
        return false;
    m_hanging = false;
    if (!ends_in.empty())
        raise_failure(ends_in, 0);
    return true;
}

bool ScenarioPlayer::fail_process(const nlohmann::json& step) {
    const std::string kind = step.value("kind", "");
    const unsigned notice_after_ms = step.value("notice_after_ms", 0u);
    if (!step.contains("after_post")) {
        raise_failure(kind, notice_after_ms);
        return true;
    }
    if (!m_armed) {
        m_armed = ArmedFailure{kind, notice_after_ms, step["after_post"]};
        for (const auto& [document, messages] : m_delivered)
            for (const auto& message : messages)
                if (!m_armed->raised && holds(message, m_armed->after_post)) {
                    m_armed->raised = true;
                    raise_failure(kind, notice_after_ms);
                }
    }
    if (!m_armed->raised && !timed_out(step))
        return false;
    if (!m_armed->raised)
        record({{"page", "process_failed"},
                {"kind", kind},
                {"after_post", m_armed->after_post},
                {"found", false}});
    m_armed.reset();
    return true;
}

// The process goes at once; the host hears of it from its message loop. After a renderer's exit the
// runtime's error page follows the event at once. A browser's exit reaches every web view on that browser, in
// whichever environment, each told of it as the runtime tells "every WebView2 control ... associated to it".
void ScenarioPlayer::raise_failure(const std::string& kind, unsigned notice_after_ms) {
    const COREWEBVIEW2_PROCESS_FAILED_KIND failed = failure_kinds.at(kind);
    const bool browser = failed == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    ComPtr<WebView> web_view(&m_page->web_view());
    std::shared_ptr<Page> page = m_page;
    record({{"page", "process_failed"}, {"kind", kind}, {"document", web_view->document()}});
    std::vector<ComPtr<WebView>> others;
    if (browser) {
        for (const auto& lost : m_environment->lose_browser())
            if (&lost->web_view() != web_view.Get())
                others.emplace_back(&lost->web_view());
        m_controller->lose_browser();
    } else {
        m_page->lose_document();
    }
    // The runtime may start its error page's navigation before the host hears of the exit.
    if (!browser && page->error_page_starts_first())
        page->show_error_page();
    run_later(
        [web_view, others, page, failed, browser, kind] {
            record({{"page", "failure_noticed"}, {"kind", kind}, {"unix_ms", unix_milliseconds()}});
            web_view->raise_process_failed(make_object<ProcessFailedArgs>(failed).Get());
            for (const auto& other : others) {
                record({{"page", "process_failed"},
                        {"kind", kind},
                        {"document", other->document()},
                        {"duplicate", true}});
                other->raise_process_failed(make_object<ProcessFailedArgs>(failed).Get());
            }
            if (browser) {
                web_view->close();
                for (const auto& other : others)
                    other->close();
            } else if (!page->error_page_starts_first())
                page->show_error_page();
        },
        notice_after_ms);
}

} // namespace webview2_double
