#include "install_watch.h"

#include <nlohmann/json.hpp>

namespace quillmark::shell {

// One install: its last stage and, once it has come, its answer, with the page requests that wait for it. It
// is also the handle the install's handler works through.
struct InstallWatch::Install final : AppHandle, std::enable_shared_from_this<Install> {
    explicit Install(InstallWatch& watch) : watch(watch) {}

    bool emit(std::string_view event, std::string json_payload) override {
        if (event == watch.m_names.stage_event)
            note_stage(json_payload);
        return watch.m_app.emit(event, std::move(json_payload));
    }
    void spawn_task(std::function<void()> task, std::function<void(std::string)> on_failure) override {
        watch.m_app.spawn_task(std::move(task), std::move(on_failure));
    }
    // The body goes to a worker only once the argument has been read: from now on this is the install to
    // show.
    void spawn_blocking(std::function<void()> work, std::function<void(std::string)> on_failure) override {
        watch.follow(shared_from_this());
        watch.m_app.spawn_blocking(std::move(work), std::move(on_failure));
    }

    struct Answer {
        bool resolved;
        std::string json_value;
    };

    InstallWatch& watch;
    std::mutex mutex;
    std::optional<std::string> stage;
    std::optional<Answer> answer;
    std::vector<std::shared_ptr<Reply>> waiting;

    void note_stage(std::string json_payload) {
        std::lock_guard lock(mutex);
        if (!answer)
            stage = std::move(json_payload);
    }

    void end(bool resolved, const std::string& json_value) {
        std::vector<std::shared_ptr<Reply>> waited;
        const Answer given{resolved, json_value};
        {
            std::lock_guard lock(mutex);
            if (answer)
                return;
            answer = given;
            waited = std::move(waiting);
        }
        for (const auto& reply : waited)
            give(*reply, given);
        watch.forget(this);
    }

    void wait(std::shared_ptr<Reply> reply) {
        std::unique_lock lock(mutex);
        if (!answer) {
            waiting.push_back(std::move(reply));
            return;
        }
        const Answer known = *answer;
        lock.unlock();
        give(*reply, known);
    }

    std::string state() {
        std::lock_guard lock(mutex);
        return "{\"stage\":" + stage.value_or("null") + ",\"ended\":" + (answer ? "true" : "false") + "}";
    }

    static void give(Reply& reply, const Answer& answer) {
        if (answer.resolved)
            reply.resolve(answer.json_value);
        else
            reply.reject(answer.json_value);
    }
};

namespace {

// The install's own answer channel: the page that asked gets the answer as before, and the watch keeps it for
// a page that comes after.
class WatchedReply final : public Reply {
public:
    WatchedReply(std::shared_ptr<Reply> inner, std::shared_ptr<InstallWatch::Install> install)
        : m_inner(std::move(inner)), m_install(std::move(install)) {}
    void resolve(std::string json_text) override {
        m_install->end(true, json_text);
        m_inner->resolve(std::move(json_text));
    }
    void reject(std::string json_value) override {
        m_install->end(false, json_value);
        m_inner->reject(std::move(json_value));
    }

private:
    std::shared_ptr<Reply> m_inner;
    std::shared_ptr<InstallWatch::Install> m_install;
};

} // namespace

void InstallWatch::route(CommandRequest request, const AppCommandHandler& handler) {
    if (request.name != m_names.command) {
        route_command(std::move(request), [&](CommandRequest& routed) { return handler(routed, *this); });
        return;
    }
    auto install = std::make_shared<Install>(*this);
    request.reply = std::make_shared<WatchedReply>(std::move(request.reply), install);
    {
        std::lock_guard lock(m_mutex);
        m_unanswered.push_back(install);
    }
    route_command(std::move(request), [&](CommandRequest& routed) { return handler(routed, *install); });
}

void InstallWatch::follow(std::shared_ptr<Install> install) {
    std::lock_guard lock(m_mutex);
    m_latest = std::move(install);
}

void InstallWatch::forget(const Install* answered) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_unanswered, [answered](const auto& install) { return install.get() == answered; });
}

void InstallWatch::serve(const ShellCall& call, std::shared_ptr<Reply> reply) {
    std::shared_ptr<Install> latest;
    {
        std::lock_guard lock(m_mutex);
        latest = m_latest;
    }
    if (call.name == "running_install")
        reply->resolve(latest ? latest->state() : "null");
    else if (call.name == "install_outcome" && latest)
        latest->wait(std::move(reply));
    else if (call.name == "install_outcome")
        reply->reject(nlohmann::json("no install has been started").dump());
    else
        reply->reject(nlohmann::json("the shell has no call named " + call.name).dump());
}

bool InstallWatch::emit(std::string_view event, std::string json_payload) {
    if (event == m_names.stage_event) {
        std::shared_ptr<Install> latest;
        {
            std::lock_guard lock(m_mutex);
            latest = m_latest;
        }
        if (latest)
            latest->note_stage(json_payload);
    }
    return m_app.emit(event, std::move(json_payload));
}

void InstallWatch::spawn_task(std::function<void()> task, std::function<void(std::string)> on_failure) {
    m_app.spawn_task(std::move(task), std::move(on_failure));
}

void InstallWatch::spawn_blocking(std::function<void()> work, std::function<void(std::string)> on_failure) {
    m_app.spawn_blocking(std::move(work), std::move(on_failure));
}

} // namespace quillmark::shell
