// How a page request reaches a command handler, whatever the transport that carried it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "expected.h"

namespace quillmark {

// The answer channel of one request; the transport delivers it to the page. Usable from any thread.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void resolve(std::string json_text) = 0;
    virtual void reject(std::string json_value) = 0;
};

// Passes on only the first answer, so that every request is answered exactly once.
class OnceReply final : public Reply {
public:
    explicit OnceReply(std::shared_ptr<Reply> inner) : m_inner(std::move(inner)) {}
    void resolve(std::string json_text) override;
    void reject(std::string json_value) override;

private:
    std::shared_ptr<Reply> m_inner;
    std::atomic<bool> m_answered{false};
};

using BytesPayload = std::vector<std::uint8_t>;

struct CommandRequest {
    std::string name;
    using Args = std::variant<nlohmann::json, BytesPayload>;
    Args arguments;
    std::shared_ptr<Reply> reply;

    void resolve(std::string json_text) const { reply->resolve(std::move(json_text)); }
    // Rejects with `message` as a JSON string.
    void reject(std::string_view message) const;
};

// Reads a required argument; the error is the text the page receives.
Expected<bool, std::string> bool_argument(const CommandRequest& request, std::string_view key);
Expected<std::string, std::string> string_argument(const CommandRequest& request, std::string_view key);

// The backend's handle on the shell: events to the page, a task runner and a pool for blocking work.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Delivers `event` with a JSON payload to every listener of the page; false when it could not be sent.
    virtual bool emit(std::string_view event, std::string json_payload) = 0;
    // Runs `task` off the event-loop thread; `on_failure` gets a description if it cannot start or ends
    // without finishing.
    virtual void spawn_task(std::function<void()> task, std::function<void(std::string)> on_failure) = 0;
    // Runs blocking `work` on a worker; `on_failure` gets a description if the worker cannot start or ends
    // without finishing it.
    virtual void spawn_blocking(std::function<void()> work, std::function<void(std::string)> on_failure) = 0;
};

// A command handler answers the request (now or later) and gives true, or gives false for a name it lacks.
using CommandHandler = std::function<bool(CommandRequest&)>;

// Hands the request to the handler and answers "Command {} not found" when the handler does not know it.
void route_command(CommandRequest request, const CommandHandler& handler);

} // namespace quillmark
