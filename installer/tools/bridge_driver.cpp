#include "bridge_driver.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "base64.h"
#include "bounded_json.h"
#include "commands.h"
#include "threaded_runtime.h"

namespace quillmark {

namespace {

using json = nlohmann::json;

std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The one writer of the output: every answer and event goes out as one whole line under one lock, and the
// count of requests still waiting for an answer lives under the same lock.
class DriverOutput {
public:
    explicit DriverOutput(std::ostream& out) : m_out(out) {}

    void write_line(const std::string& line) {
        std::lock_guard guard(m_lock);
        put(line);
    }
    void opened() {
        std::lock_guard guard(m_lock);
        ++m_pending;
    }
    void answered(const std::string& line) {
        std::lock_guard guard(m_lock);
        put(line);
        --m_pending;
        m_changed.notify_all();
    }
    void wait_until_all_answered() {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_pending == 0; });
    }

private:
    void put(const std::string& line) {
        m_out.write(line.data(), static_cast<std::streamsize>(line.size()));
        m_out.put('\n');
        m_out.flush();
    }

    std::ostream& m_out;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_pending = 0;
};

std::string answer_line(const json& id, std::string_view kind, const std::string& json_text) {
    return "{\"id\":" + dump(id) + ",\"" + std::string(kind) + "\":" + json_text + "}";
}

class DriverReply : public Reply {
public:
    DriverReply(DriverOutput& output, json id) : m_output(output), m_id(std::move(id)) { m_output.opened(); }
    void resolve(std::string json_text) override { m_output.answered(answer_line(m_id, "ok", json_text)); }
    void reject(std::string json_value) override { m_output.answered(answer_line(m_id, "err", json_value)); }

private:
    DriverOutput& m_output;
    json m_id;
};

class DriverApp : public shell::ThreadedRuntime {
public:
    explicit DriverApp(DriverOutput& output) : m_output(output) {}
    bool emit(std::string_view event, std::string json_payload) override {
        m_output.write_line("{\"event\":" + dump(json(event)) + ",\"payload\":" + json_payload + "}");
        return true;
    }

private:
    DriverOutput& m_output;
};

// A line that is not a request: why, and the line's own id when it has one (null otherwise).
struct Unreadable {
    json id;
    std::string why;
};

// Reads one request line into a command request, or gives why it is not one.
Expected<CommandRequest, Unreadable> parse_request(const std::string& line, DriverOutput& output) {
    BoundedJson parsed = parse_bounded_json(line);
    json& message = parsed.value;
    if (message.is_discarded())
        return Unexpected{Unreadable{nullptr, "the line is not JSON"}};
    if (!message.is_object())
        return Unexpected{Unreadable{nullptr, "the request is not a JSON object"}};
    json id = message.contains("id") ? std::move(message["id"]) : json(nullptr);
    auto refuse = [&id](std::string why) { return Unexpected{Unreadable{std::move(id), std::move(why)}}; };
    if (parsed.too_deep)
        return refuse(too_deep_text());
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string())
        return refuse("the request has no string \"cmd\"");
    CommandRequest::Args args = json::object();
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        auto decoded = bytes->is_string() ? base64_decode(bytes->get<std::string>()) : std::nullopt;
        if (!decoded)
            return refuse("\"bytes\" is not a base64 string");
        args = std::move(*decoded);
    } else if (auto given = message.find("args"); given != message.end()) {
        args = std::move(*given);
    }
    return CommandRequest{cmd->get<std::string>(), std::move(args),
                          std::make_shared<DriverReply>(output, std::move(id))};
}

// Reading must never flush the output stream: a tied stream would be flushed outside the output lock while
// workers write. The tie is restored when the driver ends.
class UntiedInput {
public:
    explicit UntiedInput(std::istream& in) : m_in(in), m_tied(in.tie(nullptr)) {}
    UntiedInput(const UntiedInput&) = delete;
    UntiedInput& operator=(const UntiedInput&) = delete;
    ~UntiedInput() { m_in.tie(m_tied); }

private:
    std::istream& m_in;
    std::ostream* m_tied;
};

} // namespace

void run_bridge_driver(std::istream& in, std::ostream& out, const Machine& machine) {
    UntiedInput untied(in);
    DriverOutput output(out);
    DriverApp app(output);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        auto request = parse_request(line, output);
        if (!request) {
            output.write_line(answer_line(request.error().id, "err", dump(json(request.error().why))));
            continue;
        }
        route_command(std::move(*request),
                      [&](CommandRequest& r) { return dispatch_command(r, app, machine); });
    }
    output.wait_until_all_answered();
}

} // namespace quillmark
