#include <gtest/gtest.h>

#include "commands.h"
#include "fake_app.h"
#include "fake_machine.h"
#include "threaded_runtime.h"

using namespace quillmark;
using namespace quillmark::testing;

namespace {

struct Bridge : ::testing::Test {
    FakeMachine fake;
    Machine machine = fake.machine();
    FakeApp app;

    // Routes one request the way every transport does and gives its answers.
    std::vector<Answer> call(std::string name, CommandRequest::Args args = nlohmann::json::object()) {
        auto reply = std::make_shared<RecordingReply>();
        route_command({std::move(name), std::move(args), reply},
                      [&](CommandRequest& r) { return dispatch_command(r, app, machine); });
        return reply->answers();
    }
    Answer only(std::vector<Answer> answers) {
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Answer{} : answers.front();
    }
};

TEST_F(Bridge, UnknownNamesAreRejectedByName) {
    for (std::string name : {"Install", "setup-info", "setup_info ", "", "SETUP_INFO", "launch"}) {
        Answer answer = only(call(name));
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.json, nlohmann::json("Command " + name + " not found").dump());
    }
}

TEST_F(Bridge, ArgumentErrors) {
    struct Case {
        std::string command;
        CommandRequest::Args args;
        std::string expected;
    };
    const Case cases[] = {
        {"install", nlohmann::json::object(),
         "invalid args `desktopShortcut` for command `install`: command install missing required key "
         "desktopShortcut"},
        {"install", nlohmann::json::array({true}),
         "invalid args `desktopShortcut` for command `install`: command install missing required key "
         "desktopShortcut"},
        {"install", nlohmann::json{{"desktopShortcut", "yes"}},
         "invalid args `desktopShortcut` for command `install`: invalid type: string \"yes\", expected a "
         "boolean"},
        {"install", nlohmann::json{{"desktopShortcut", nullptr}},
         "invalid args `desktopShortcut` for command `install`: invalid type: null, expected a boolean"},
        {"install", BytesPayload{1, 2},
         "invalid args `desktopShortcut` for command `install`: command install expected a value for key "
         "desktopShortcut but the IPC call used a bytes payload"},
        {"open_link", nlohmann::json{{"address", "https://x"}},
         "invalid args `url` for command `open_link`: command open_link missing required key url"},
        {"open_link", nlohmann::json(nullptr),
         "invalid args `url` for command `open_link`: command open_link missing required key url"},
        {"open_link", nlohmann::json{{"url", 5}},
         "invalid args `url` for command `open_link`: invalid type: integer `5`, expected a string"},
        {"open_link", nlohmann::json{{"url", true}},
         "invalid args `url` for command `open_link`: invalid type: boolean `true`, expected a string"},
    };
    for (const auto& c : cases) {
        Answer answer = only(call(c.command, c.args));
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(nlohmann::json::parse(answer.json).get<std::string>(), c.expected);
    }
    EXPECT_TRUE(app.events.empty()) << "argument errors emit nothing";
    EXPECT_TRUE(fake.staging.folders.empty()) << "argument errors stage nothing";
    EXPECT_TRUE(fake.addresses.opened.empty());
}

TEST_F(Bridge, SetupInfoEncoding) {
    struct Case {
        SetupInfo info;
        std::string json;
    };
    const Case cases[] = {
        {{"1.0.0", std::nullopt, "C:\\Program Files\\Quillmark", false},
         R"({"version":"1.0.0","installed":null,"install_dir":"C:\\Program Files\\Quillmark","app_running":false})"},
        {{"1.0.0", "0.9.2", "D:\\\"Q\"", true},
         R"({"version":"1.0.0","installed":"0.9.2","install_dir":"D:\\\"Q\"","app_running":true})"},
        {{"1.0.0", "\b\t\n\f\r", std::string("\x01\x1f\x7f", 3), false},
         "{\"version\":\"1.0.0\",\"installed\":\"\\b\\t\\n\\f\\r\",\"install_dir\":\"\\u0001\\u001f\x7f\","
         "\"app_running\":false}"},
        {{"1.0.0", std::nullopt, "C:\\Programme\\Caf\xC3\xA9 \xE6\x96\x87", false},
         "{\"version\":\"1.0.0\",\"installed\":null,\"install_dir\":\"C:\\\\Programme\\\\Caf\xC3\xA9 "
         "\xE6\x96\x87\","
         "\"app_running\":false}"},
        {{"1.0.0", "1.\xFF", "C:\\Caf\xE9", false},
         "{\"version\":\"1.0.0\",\"installed\":\"1.\xEF\xBF\xBD\",\"install_dir\":\"C:\\\\Caf\xEF\xBF\xBD\","
         "\"app_running\":false}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode_setup_info(c.info), c.json);
}

TEST_F(Bridge, SynchronousCommandsAnswerOnce) {
    Answer info = only(call("setup_info", nlohmann::json("ignored")));
    EXPECT_TRUE(info.resolved);
    EXPECT_EQ(
        info.json,
        R"({"version":"1.0.0","installed":null,"install_dir":"C:\\Program Files\\Quillmark","app_running":false})");

    fake.tools.output = "\"quillmark.exe\",\"1\"";
    EXPECT_EQ(only(call("app_running")).json, "true");

    Answer launch = only(call("launch_app"));
    EXPECT_FALSE(launch.resolved);
    EXPECT_EQ(launch.json, "\"Quillmark could not be opened. Find it in the Start menu.\"");
    fake.programs.startable.insert("C:\\Program Files\\Quillmark\\quillmark.exe");
    EXPECT_EQ(only(call("launch_app")).json, "null");

    Answer link = only(call("open_link", nlohmann::json{{"url", "https://quillmark.app/x"}, {"extra", 1}}));
    EXPECT_TRUE(link.resolved);
    EXPECT_EQ(link.json, "null");
    Answer bad = only(call("open_link", nlohmann::json{{"url", "http://quillmark.app/x"}}));
    EXPECT_EQ(bad.json, "\"bad link\"");
}

TEST_F(Bridge, InstallResolvesWithNullAndEmitsStagesInOrder) {
    Answer answer = only(call("install", nlohmann::json{{"desktopShortcut", false}}));
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(app.events,
              (std::vector<std::string>{"setup-stage:\"permission\"", "setup-stage:\"installing\""}));
    EXPECT_EQ(fake.elevation.starts.at(0).second, u"/S /NODESKTOP");
}

TEST_F(Bridge, InstallRejectionCarriesTheBodysTextAndIgnoresEmitFailures) {
    app.emit_fails = true;
    fake.elevation.start_error = 1223;
    Answer answer = only(call("install", nlohmann::json{{"desktopShortcut", true}}));
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, "\"cancelled\"");
    EXPECT_EQ(app.events, std::vector<std::string>{"setup-stage:\"permission\""});
}

TEST_F(Bridge, InstallWorkerEndingWithoutOutcomeRejectsWithItsDescription) {
    app.workers_fail = true;
    Answer answer = only(call("install", nlohmann::json{{"desktopShortcut", true}}));
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json, "\"the worker pool is shut down\"");
    EXPECT_TRUE(app.events.empty());
}

// The real runtime: the body runs on another thread, and a worker that throws still gets an answer out.
class NullEmitRuntime : public shell::ThreadedRuntime {
public:
    bool emit(std::string_view, std::string) override { return true; }
};

TEST(ThreadedRuntime, WorkThatThrowsIsReportedAsAFailure) {
    NullEmitRuntime runtime;
    auto reply = std::make_shared<RecordingReply>();
    runtime.spawn_blocking([] { throw std::runtime_error("out of luck"); },
                           [reply](std::string failure) { reply->reject(failure); });
    EXPECT_EQ(reply->wait_for_answer().json, "the worker stopped without an answer: out of luck");
}

// The real runtime on a machine that runs out of threads after `threads_left` starts; the threads it does
// start run on the calling thread.
class ThreadStarvedRuntime : public NullEmitRuntime {
public:
    explicit ThreadStarvedRuntime(int threads_left) : m_threads_left(threads_left) {}

protected:
    Expected<Unit, std::string> start_thread(std::function<void()> body) override {
        if (m_threads_left-- <= 0)
            return Unexpected{std::string("Resource temporarily unavailable")};
        body();
        return Unit{};
    }

private:
    int m_threads_left;
};

// An install costs one thread: its body runs on the thread that read its argument, after the read.
TEST(ThreadedRuntime, InstallRunsOnOneThreadOrIsAnsweredOnceWithoutOne) {
    struct Case {
        int threads_left;
        bool resolved;
        const char* json;
    };
    for (const Case& expected :
         {Case{0, false, "\"the worker could not be started: Resource temporarily unavailable\""},
          Case{1, true, "null"}}) {
        SCOPED_TRACE(expected.threads_left);
        FakeMachine fake;
        Machine machine = fake.machine();
        ThreadStarvedRuntime runtime(expected.threads_left);
        auto reply = std::make_shared<RecordingReply>();
        route_command({"install", nlohmann::json{{"desktopShortcut", true}}, reply},
                      [&](CommandRequest& r) { return dispatch_command(r, runtime, machine); });
        auto answers = reply->answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].resolved, expected.resolved);
        EXPECT_EQ(answers[0].json, expected.json);
        EXPECT_EQ(fake.elevation.starts.size(), expected.resolved ? 1u : 0u);
    }
}

} // namespace
