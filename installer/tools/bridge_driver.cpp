#include "bridge_driver.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "base64.h"
#include "commands.h"
#include "threaded_runtime.h"

namespace quillmark {

namespace {

using json = nlohmann::json;

std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Serialises output lines and counts requests still waiting for an answer.
class DriverOutput {
public:
    explicit DriverOutput(std::ostream& out) : m_out(out) {}

    void write_line(const std::string& line) {
        std::lock_guard guard(m_lock);
        m_out << line << '\n' << std::flush;
    }
    void opened() {
        std::lock_guard guard(m_lock);
        ++m_pending;
    }
    void answered(const std::string& line) {
        std::lock_guard guard(m_lock);
        m_out << line << '\n' << std::flush;
        --m_pending;
        m_changed.notify_all();
    }
    void wait_until_all_answered() {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_pending == 0; });
    }

private:
    std::ostream& m_out;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_pending = 0;
};

class DriverReply : public Reply {
public:
    DriverReply(DriverOutput& output, json id) : m_output(output), m_id(std::move(id)) { m_output.opened(); }
    void resolve(std::string json_text) override {
        m_output.answered("{\"id\":" + dump(m_id) + ",\"ok\":" + json_text + "}");
    }
    void reject(std::string json_value) override {
        m_output.answered("{\"id\":" + dump(m_id) + ",\"err\":" + json_value + "}");
    }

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

// Reads one request line into a command request, or gives why it is not one.
Expected<CommandRequest, std::string> parse_request(const std::string& line, DriverOutput& output) {
    json message = json::parse(line, nullptr, false);
    if (message.is_discarded())
        return Unexpected{std::string("the line is not JSON")};
    if (!message.is_object())
        return Unexpected{std::string("the request is not a JSON object")};
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string())
        return Unexpected{std::string("the request has no string \"cmd\"")};
    CommandRequest::Args args = json::object();
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        auto decoded = bytes->is_string() ? base64_decode(bytes->get<std::string>()) : std::nullopt;
        if (!decoded)
            return Unexpected{std::string("\"bytes\" is not a base64 string")};
        args = std::move(*decoded);
    } else if (auto given = message.find("args"); given != message.end()) {
        args = *given;
    }
    json id = message.contains("id") ? message["id"] : json(nullptr);
    return CommandRequest{cmd->get<std::string>(), std::move(args),
                          std::make_shared<DriverReply>(output, std::move(id))};
}

} // namespace

void run_bridge_driver(std::istream& in, std::ostream& out, const Machine& machine) {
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
            output.write_line("{\"id\":null,\"err\":" + dump(json(request.error())) + "}");
            continue;
        }
        route_command(std::move(*request),
                      [&](CommandRequest& r) { return dispatch_command(r, app, machine); });
    }
    output.wait_until_all_answered();
}

} // namespace quillmark
