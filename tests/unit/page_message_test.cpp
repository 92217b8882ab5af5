// The one reader of the page's messages that every window uses, and the messages the shell sends back.
#include <gtest/gtest.h>

#include "page_message.h"

using namespace quillmark;
using namespace quillmark::shell;
using json = nlohmann::json;

namespace {

constexpr std::string_view unreadable = "the shell cannot read this request";
constexpr std::string_view bad_byte = "the request carries a byte that is not a whole number from 0 to 255";
constexpr std::string_view too_deep = "the request is nested more than 64 levels deep";

// What the reader made of a message, in one comparable value.
json outcome_of(const PageMessage& message) {
    json outcome{{"id", message.id}};
    if (const auto* command = std::get_if<CommandCall>(&message.call)) {
        outcome["cmd"] = command->name;
        if (const auto* bytes = std::get_if<BytesPayload>(&command->arguments))
            outcome["bytes"] = *bytes;
        else
            outcome["args"] = std::get<json>(command->arguments);
    } else if (const auto* window = std::get_if<WindowCall>(&message.call)) {
        outcome["window"] = window->label;
        outcome["operation"] = window->operation;
    } else if (const auto* facility = std::get_if<ShellCall>(&message.call)) {
        outcome["shell"] = facility->name;
    } else {
        outcome["refused"] = std::get<RefusedCall>(message.call).why;
    }
    return outcome;
}

json refused(json id, std::string_view why) {
    return {{"id", std::move(id)}, {"refused", why}};
}

// `levels` containers, the outermost first, around an empty object.
std::string nested_arrays(int levels) {
    return std::string(static_cast<std::size_t>(levels - 1), '[') + "{}" +
           std::string(static_cast<std::size_t>(levels - 1), ']');
}

} // namespace

TEST(PageMessage, ReadsEachFormOrRefusesIt) {
    struct Case {
        std::string text;
        json outcome;
    };
    const Case cases[] = {
        // Commands with an argument value, which the command itself judges.
        {R"({"id":7,"cmd":"install","args":{"desktopShortcut":true}})",
         {{"id", 7}, {"cmd", "install"}, {"args", {{"desktopShortcut", true}}}}},
        {R"({"id":1,"cmd":"setup_info"})", {{"id", 1}, {"cmd", "setup_info"}, {"args", json::object()}}},
        {R"({"id":1,"cmd":"open_link","args":[1,2]})", {{"id", 1}, {"cmd", "open_link"}, {"args", {1, 2}}}},
        {R"({"id":1,"cmd":"open_link","args":"https://x"})",
         {{"id", 1}, {"cmd", "open_link"}, {"args", "https://x"}}},
        {R"({"id":1,"cmd":"open_link","args":null})", {{"id", 1}, {"cmd", "open_link"}, {"args", nullptr}}},
        {R"({"id":1,"cmd":5})", refused(1, unreadable)},
        {R"({"id":1})", refused(1, unreadable)},
        // Byte payloads: every byte a whole number from 0 to 255, or the request is refused.
        {R"({"id":2,"cmd":"open_link","bytes":[0,7,255]})",
         {{"id", 2}, {"cmd", "open_link"}, {"bytes", {0, 7, 255}}}},
        {R"({"id":2,"cmd":"open_link","bytes":[]})",
         {{"id", 2}, {"cmd", "open_link"}, {"bytes", json::array()}}},
        {R"({"id":2,"cmd":"open_link","bytes":[0,256]})", refused(2, bad_byte)},
        {R"({"id":2,"cmd":"open_link","bytes":[-1]})", refused(2, bad_byte)},
        {R"({"id":2,"cmd":"open_link","bytes":[1.5]})", refused(2, bad_byte)},
        {R"({"id":2,"cmd":"open_link","bytes":[1e3]})", refused(2, bad_byte)},
        {R"({"id":2,"cmd":"open_link","bytes":["7"]})", refused(2, bad_byte)},
        {R"({"id":2,"cmd":"open_link","bytes":[null]})", refused(2, bad_byte)},
        {R"({"id":2,"cmd":"open_link","bytes":[[1]]})", refused(2, bad_byte)},
        {R"({"id":2,"cmd":"open_link","bytes":[18446744073709551615]})", refused(2, bad_byte)},
        {R"({"id":2,"cmd":"open_link","bytes":"AQI="})", refused(2, bad_byte)},
        {R"({"id":2,"cmd":"open_link","bytes":[1],"args":{"url":"https://x"}})",
         {{"id", 2}, {"cmd", "open_link"}, {"bytes", {1}}}},
        // Window operations: a label, an operation and an argument object, or nothing the shell can carry
        // out.
        {R"({"id":3,"window":"main","operation":"set_size","args":{"width":1}})",
         {{"id", 3}, {"window", "main"}, {"operation", "set_size"}}},
        {R"({"id":3,"window":"main","operation":"close"})",
         {{"id", 3}, {"window", "main"}, {"operation", "close"}}},
        {R"({"id":3,"window":"main","cmd":"setup_info"})", refused(3, unreadable)},
        {R"({"id":3,"window":1,"operation":"close"})", refused(3, unreadable)},
        {R"({"id":3,"window":"main","operation":7})", refused(3, unreadable)},
        {R"({"id":3,"window":"main","operation":"set_size","args":[800,600]})", refused(3, unreadable)},
        // The shell's own facilities, by name; a command or a window operation is read first.
        {R"({"id":4,"shell":"running_install"})", {{"id", 4}, {"shell", "running_install"}}},
        {R"({"id":4,"shell":"install_outcome","args":[1]})", {{"id", 4}, {"shell", "install_outcome"}}},
        {R"({"id":4,"shell":7})", refused(4, unreadable)},
        {R"({"id":4,"shell":"running_install","cmd":"setup_info"})",
         {{"id", 4}, {"cmd", "setup_info"}, {"args", json::object()}}},
        // The id is passed on as given; the transport decides what an answer needs.
        {R"({"id":"7","cmd":"app_running"})",
         {{"id", "7"}, {"cmd", "app_running"}, {"args", json::object()}}},
        {R"({"cmd":"app_running"})", {{"id", nullptr}, {"cmd", "app_running"}, {"args", json::object()}}},
        // Not a message at all.
        {R"([1,2])", refused(nullptr, unreadable)},
        {R"("text")", refused(nullptr, unreadable)},
        {"not json", refused(nullptr, unreadable)},
        {"", refused(nullptr, unreadable)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome_of(read_page_message(c.text)), c.outcome) << c.text;
}

TEST(PageMessage, ARequestNestedTooDeepIsRefusedWithItsIdKept) {
    struct Case {
        std::string what;
        std::string text;
        json outcome;
    };
    // The message is level 1 and its "args" level 2: 63 levels of arguments reach the bound exactly.
    const Case cases[] = {
        {"at the bound",
         R"({"id":5,"cmd":"open_link","args":)" + nested_arrays(63) + "}",
         {{"id", 5}, {"cmd", "open_link"}, {"args", json::parse(nested_arrays(63))}}},
        {"one level deeper", R"({"id":5,"cmd":"open_link","args":)" + nested_arrays(64) + "}",
         refused(5, too_deep)},
        {"window arguments",
         R"({"id":6,"window":"main","operation":"close","args":)" + nested_arrays(64) + "}",
         refused(6, too_deep)},
        {"bytes", R"({"id":6,"cmd":"install","bytes":)" + nested_arrays(64) + "}", refused(6, too_deep)},
        {"200,000 deep, after the id", R"({"id":8,"cmd":"install","args":)" + nested_arrays(200000) + "}",
         refused(8, too_deep)},
        {"200,000 deep, before the id", R"({"args":)" + nested_arrays(200000) + R"(,"cmd":"install","id":9})",
         refused(9, too_deep)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome_of(read_page_message(c.text)), c.outcome) << c.what;
}

TEST(PageMessage, AnswersAndEventsAreCompactJson) {
    EXPECT_EQ(answer_message(7, true, R"({"version":"1.0.0"})"), R"({"id":7,"ok":{"version":"1.0.0"}})");
    EXPECT_EQ(answer_message(8, false, R"("cancelled")"), R"({"id":8,"err":"cancelled"})");
    EXPECT_EQ(answer_message(9, true, "null"), R"({"id":9,"ok":null})");
    EXPECT_EQ(event_message("setup-stage", R"("permission")"),
              R"({"event":"setup-stage","payload":"permission"})");
}
