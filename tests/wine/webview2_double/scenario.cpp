#include "scenario.h"

#include "double_log.h"
#include "wide_text.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace webview2_double {

namespace {

// What one member of a line may hold.
struct Rule {
    // failure: a failing HRESULT (below 0); times: how many, -1 for every one; message: a message the page
    // posts, as an object or as JSON text.
    enum Type { text, count, failure, times, object, message, flag, any } type;
    // For text: the only words it may be (any text when empty).
    std::set<std::string> words = {};
    bool required = false;
    // For an object whose members are themselves checked.
    const std::map<std::string, Rule>* members = nullptr;
    // For an object: whether it must hold at least one member.
    bool filled = false;
};
using Shape = std::map<std::string, Rule>;

const Shape environment_fault{{"hresult", {Rule::failure, {}, true}},
                              {"times", {Rule::times}},
                              {"in", {Rule::text, {"call", "handler"}}},
                              {"after", {Rule::count}}};
const Shape controller_fault{
    {"hresult", {Rule::failure, {}, true}}, {"times", {Rule::times}}, {"after", {Rule::count}}};
const Shape navigation_fault{{"in", {Rule::text, {"call", "completion", "never"}, true}},
                             {"hresult", {Rule::failure}},
                             {"status", {Rule::text}},
                             {"times", {Rule::times}},
                             {"after", {Rule::count}}};
const Shape stall{{"times", {Rule::times}}, {"after", {Rule::count}}, {"answer_after_ms", {Rule::count}}};
const Shape environment_line{{"environment", {Rule::text, {"posted", "synchronous"}, true}},
                             {"controller_held_until", {Rule::text}},
                             {"answer_after_ms", {Rule::count}},
                             {"fails", {Rule::object, {}, false, &environment_fault}},
                             {"controller_fails", {Rule::object, {}, false, &controller_fault}},
                             {"navigation_fails", {Rule::object, {}, false, &navigation_fault}},
                             {"navigation_ms", {Rule::count}},
                             {"background_delay_ms", {Rule::count}},
                             {"script_added_after_ms", {Rule::count}},
                             {"execute_script", {Rule::text, {"completes", "fails", "never"}}},
                             {"environment_stalls", {Rule::object, {}, false, &stall}},
                             {"controller_stalls", {Rule::object, {}, false, &stall}},
                             {"browser_exit_ms", {Rule::count}},
                             {"browser_exit_event", {Rule::flag}},
                             {"shared_renderer", {Rule::flag}},
                             {"error_page", {Rule::text, {"completes", "starts", "silent"}}},
                             {"unresponsive_report_ms", {Rule::count}}};

// What the host posts to the page: an answer {id, ok} or {id, err}, or an event {event, payload}. A wait or
// an armed failure names some of these members, at least one.
const Shape posted_message{{"id", {Rule::any}},
                           {"ok", {Rule::any}},
                           {"err", {Rule::any}},
                           {"event", {Rule::text}},
                           {"payload", {Rule::any}}};
const Rule posted{Rule::object, {}, false, &posted_message, true};
// What the page posts: a command {id, cmd, args | bytes}, a window operation {id, window, operation, args} or
// a question to the shell {id, shell}. The values are left free, so that a scenario can post wrong ones.
const Shape page_message{{"id", {Rule::any}},    {"cmd", {Rule::any}},    {"args", {Rule::any}},
                         {"bytes", {Rule::any}}, {"window", {Rule::any}}, {"operation", {Rule::any}},
                         {"shell", {Rule::any}}};

const Rule step_name{Rule::text, {}, true};
const std::map<std::string, Shape> steps{
    {"request",
     {{"uri", {Rule::text, {}, true}},
      {"context", {Rule::text, {"document", "stylesheet", "image", "script", "fetch"}}}}},
    {"message", {{"source", {Rule::text, {}, true}}, {"json", {Rule::message, {}, true, &page_message}}}},
    {"navigate", {{"uri", {Rule::text, {}, true}}}},
    {"new_window", {{"uri", {Rule::text, {}, true}}}},
    {"wait", {{"for", posted}, {"document", {Rule::count}}, {"timeout_ms", {Rule::count}}}},
    {"process_failed",
     {{"kind", {Rule::text, {"browser_exited", "render_exited"}, true}},
      {"after_post", posted},
      {"notice_after_ms", {Rule::count}},
      {"timeout_ms", {Rule::count}}}},
    {"hang", {{"ms", {Rule::count, {}, true}}, {"ends_in", {Rule::text, {"render_exited"}}}}},
    {"sleep", {{"ms", {Rule::count, {}, true}}}},
    {"mark", {{"name", {Rule::text, {}, true}}}},
};

std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump();
}

std::string words_of(const std::set<std::string>& words) {
    std::string listed;
    for (const auto& word : words)
        listed += (listed.empty() ? "" : ", ") + quoted(word);
    return listed;
}

// `why`, saying it was found in the member `name`, or "".
std::string inside(const std::string& name, const std::string& why) {
    return why.empty() ? why : why + " (in " + quoted(name) + ")";
}

// Why `value` breaks `rule`, or "" when it keeps to it.
std::string check_value(const std::string& name, const nlohmann::json& value, const Rule& rule);

// Why the members of `line` break `shape` (every member known, every required one there), or "".
std::string check_members(const nlohmann::json& line, const Shape& shape, const std::string& ignored = "") {
    for (const auto& [name, value] : line.items()) {
        if (name == ignored)
            continue;
        const auto rule = shape.find(name);
        if (rule == shape.end())
            return "unknown member " + quoted(name);
        if (auto why = check_value(name, value, rule->second); !why.empty())
            return why;
    }
    for (const auto& [name, rule] : shape)
        if (rule.required && !line.contains(name))
            return "the member " + quoted(name) + " is missing";
    return "";
}

std::string check_value(const std::string& name, const nlohmann::json& value, const Rule& rule) {
    switch (rule.type) {
    case Rule::text:
        if (!value.is_string())
            return quoted(name) + " must be text";
        if (!rule.words.empty() && !rule.words.contains(value.get<std::string>()))
            return quoted(name) + " is " + value.dump() + ", not one of " + words_of(rule.words);
        return "";
    case Rule::count:
        return value.is_number_unsigned() ? "" : quoted(name) + " must be a whole number, at least 0";
    case Rule::failure:
        return value.is_number_integer() && value.get<long long>() < 0
                   ? ""
                   : quoted(name) + " must be a failing HRESULT (below 0), not " + value.dump();
    case Rule::times:
        return value.is_number_integer() && (value.get<long long>() == -1 || value.get<long long>() >= 1)
                   ? ""
                   : quoted(name) + " must be -1 (every one) or a whole number from 1, not " + value.dump();
    case Rule::object:
        if (!value.is_object())
            return quoted(name) + " must be an object";
        if (rule.filled && value.empty())
            return quoted(name) + " names no member";
        return rule.members ? inside(name, check_members(value, *rule.members)) : "";
    case Rule::message: {
        // JSON text stands for the message as the page posts it: the runtime hands the host only JSON.
        const auto message =
            value.is_string() ? nlohmann::json::parse(value.get<std::string>(), nullptr, false) : value;
        if (message.is_discarded())
            return quoted(name) + " is text that is not JSON";
        return message.is_object() && rule.members ? inside(name, check_members(message, *rule.members)) : "";
    }
    case Rule::flag:
        return value.is_boolean() ? "" : quoted(name) + " must be true or false";
    case Rule::any:
        return "";
    }
    return "";
}

// Why `line` is not a line of the scenario, or "".
std::string check_line(const nlohmann::json& line) {
    if (!line.is_object())
        return "not a JSON object";
    if (line.contains("environment")) {
        if (auto why = check_members(line, environment_line); !why.empty())
            return why;
        const auto fault = line.value("navigation_fails", nlohmann::json::object());
        if (fault.value("in", "") == "call" && !fault.contains("hresult"))
            return "a navigation that fails in the call needs its \"hresult\"";
        if (fault.value("in", "") == "completion" &&
            !web_error_statuses().contains(fault.value("status", "")))
            return "a navigation that fails in its completion needs a \"status\" named in web_error_statuses";
        if (line.value("unresponsive_report_ms", 1u) == 0)
            return "\"unresponsive_report_ms\" must be at least 1";
        return "";
    }
    if (!line.contains("do"))
        return "neither \"do\" nor \"environment\"";
    if (auto why = check_value("do", line["do"], step_name); !why.empty())
        return why;
    const auto shape = steps.find(line["do"].get<std::string>());
    if (shape == steps.end())
        return "unknown step " + line["do"].dump();
    if (auto why = check_members(line, shape->second, "do"); !why.empty())
        return why;
    if (shape->first == "wait" && line.contains("for") == line.contains("document"))
        return "a wait is either \"for\" a message or for a \"document\"";
    if (shape->first == "process_failed" && line.contains("timeout_ms") && !line.contains("after_post"))
        return "\"timeout_ms\" bounds only a failure that waits for a post (\"after_post\")";
    return "";
}

[[noreturn]] void refuse(const std::string& why) {
    record({{"scenario_error", why}});
    const std::string said = "the WebView2 double refuses its scenario: " + why + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), said.data(), static_cast<DWORD>(said.size()), &written,
              nullptr);
    TerminateProcess(GetCurrentProcess(), scenario_mistake_status);
    ExitProcess(scenario_mistake_status);
}

void read_environment(const nlohmann::json& entry, Scenario& scenario) {
    scenario.synchronous_environment = entry.value("environment", "") == "synchronous";
    scenario.controller_held_until = wide(entry.value("controller_held_until", ""));
    scenario.environment_answer_after_ms = entry.value("answer_after_ms", 0u);
    if (const auto fails = entry.find("fails"); fails != entry.end())
        scenario.environment_fault = {fails->value("hresult", 0L), fails->value("times", 1),
                                      fails->value("in", "handler") == "call", fails->value("after", 0)};
    if (const auto fails = entry.find("controller_fails"); fails != entry.end())
        scenario.controller_fault = {fails->value("hresult", 0L), fails->value("times", 1),
                                     fails->value("after", 0)};
    if (const auto fails = entry.find("navigation_fails"); fails != entry.end()) {
        const std::string in = fails->value("in", "");
        scenario.navigation_fault = {fails->value("hresult", 0L),
                                     in == "completion" ? web_error_statuses().at(fails->value("status", ""))
                                                        : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
                                     fails->value("times", 1),
                                     fails->value("after", 0),
                                     in == "call",
                                     in == "never"};
    }
    scenario.navigation_ms = entry.value("navigation_ms", 0u);
    scenario.background_delay_ms = entry.value("background_delay_ms", 0u);
    scenario.script_added_after_ms = entry.value("script_added_after_ms", 0u);
    const std::string scripts = entry.value("execute_script", "completes");
    scenario.script_outcome = scripts == "fails"   ? ScriptOutcome::fails
                              : scripts == "never" ? ScriptOutcome::never
                                                   : ScriptOutcome::completes;
    const auto stall_of = [&entry](const char* name) {
        const auto found = entry.find(name);
        return found == entry.end() ? Stall{}
                                    : Stall{found->value("times", 1), found->value("after", 0),
                                            found->value("answer_after_ms", 0u)};
    };
    scenario.environment_stall = stall_of("environment_stalls");
    scenario.controller_stall = stall_of("controller_stalls");
    scenario.browser_exit_ms = entry.value("browser_exit_ms", 300u);
    scenario.browser_exit_event = entry.value("browser_exit_event", true);
    scenario.shared_renderer = entry.value("shared_renderer", false);
    scenario.unresponsive_report_ms = entry.value("unresponsive_report_ms", scenario.unresponsive_report_ms);
    const std::string error_page = entry.value("error_page", "completes");
    scenario.error_page = error_page == "starts"   ? ErrorPage::starts
                          : error_page == "silent" ? ErrorPage::silent
                                                   : ErrorPage::completes;
}

} // namespace

const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS>& web_error_statuses() {
    static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> statuses{
        {"unknown", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
        {"server_unreachable", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
        {"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
        {"connection_aborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
        {"connection_reset", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
        {"disconnected", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
        {"cannot_connect", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
        {"operation_canceled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
        {"unexpected_error", COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR}};
    return statuses;
}

Scenario load_scenario() {
    const std::wstring path = environment_text(L"QUILLMARK_WEBVIEW2_DOUBLE_SCRIPT");
    if (path.empty())
        return {};
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file)
        refuse("cannot open " + utf8(path));
    Scenario scenario;
    std::string line;
    int environment_line_number = 0;
    // The last document a wait was for: a later wait for it, or an earlier one, would pass at once.
    unsigned waited_for = 1;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.find_first_not_of(" \t\r") == std::string::npos || line.starts_with("#"))
            continue;
        auto entry = nlohmann::json::parse(line, nullptr, false);
        if (auto why = check_line(entry); !why.empty())
            refuse("line " + std::to_string(number) + ": " + why);
        // A second line would silently replace what the first one set.
        if (entry.contains("environment") && environment_line_number != 0)
            refuse("line " + std::to_string(number) + ": a second environment line (the first is line " +
                   std::to_string(environment_line_number) + ")");
        if (entry.value("do", "") == "wait" && entry.contains("document")) {
            const unsigned document = entry["document"].get<unsigned>();
            if (document <= waited_for)
                refuse("line " + std::to_string(number) + ": a wait for document " +
                       std::to_string(document) + ", which has loaded by then (document " +
                       std::to_string(waited_for) + " has)");
            waited_for = document;
        }
        if (entry.contains("environment")) {
            environment_line_number = number;
            read_environment(entry, scenario);
        } else
            scenario.steps.push_back(std::move(entry));
    }
    return scenario;
}

} // namespace webview2_double
