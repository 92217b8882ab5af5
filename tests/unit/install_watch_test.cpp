// The shell's watch on the install the page started last, which a page brought back asks for.
#include <gtest/gtest.h>

#include "fake_app.h"
#include "install_watch.h"

using namespace quillmark;
using namespace quillmark::shell;
using namespace quillmark::testing;
using json = nlohmann::json;

namespace {

struct Watch : ::testing::Test {
    FakeApp app;
    InstallWatch watch{{.command = "install", .stage_event = "setup-stage"}, app};
    // The requests whose work the handler took, to be answered later as a worker would, and the handle each
    // was given.
    std::vector<CommandRequest> taken;
    std::vector<AppHandle*> handles;

    // Routes a command the way the setup's handler takes it: an install reads its argument on the task runner
    // and is answered with the argument's error, or hands its work to a worker; other commands are taken as
    // they come.
    std::shared_ptr<RecordingReply> route(std::string name, json args = {{"desktopShortcut", true}}) {
        auto reply = std::make_shared<RecordingReply>();
        watch.route(request(std::move(name), std::move(args), reply), [&](CommandRequest& routed,
                                                                          AppHandle& handle) {
            handles.push_back(&handle);
            if (routed.name == "unknown")
                return false;
            if (routed.name != "install") {
                taken.push_back(routed);
                return true;
            }
            handle.spawn_task(
                [&, routed] {
                    if (auto shortcut = bool_argument(routed, "desktopShortcut"); !shortcut)
                        routed.reject(shortcut.error());
                    else
                        handle.spawn_blocking([&, routed] { taken.push_back(routed); }, [](std::string) {});
                },
                [](std::string) {});
            return true;
        });
        return reply;
    }
    std::shared_ptr<RecordingReply> ask(std::string call) {
        auto reply = std::make_shared<RecordingReply>();
        watch.serve(ShellCall{std::move(call)}, reply);
        return reply;
    }
    std::vector<Answer> state() { return ask("running_install")->answers(); }
};

void expect_answers(const std::vector<Answer>& answers, std::vector<Answer> expected) {
    ASSERT_EQ(answers.size(), expected.size());
    for (std::size_t index = 0; index < answers.size(); ++index) {
        EXPECT_EQ(answers[index].resolved, expected[index].resolved) << index;
        EXPECT_EQ(json::parse(answers[index].json), json::parse(expected[index].json)) << answers[index].json;
    }
}

TEST_F(Watch, BeforeAnyInstallThereIsNothingToShow) {
    expect_answers(route("setup_info")->answers(), {});
    expect_answers(route("unknown")->answers(), {{false, R"("Command unknown not found")"}});
    app.emit("setup-stage", R"("permission")");
    expect_answers(state(), {{true, "null"}});
    expect_answers(ask("install_outcome")->answers(), {{false, R"("no install has been started")"}});
    expect_answers(ask("install")->answers(), {{false, R"("the shell has no call named install")"}});
}

TEST_F(Watch, FollowsTheStagesAndTheAnswerOfTheInstallStartedLast) {
    auto asked = route("install");
    ASSERT_EQ(handles.size(), 1u);
    expect_answers(state(), {{true, R"({"stage":null,"ended":false})"}});

    EXPECT_TRUE(handles[0]->emit("setup-stage", R"("permission")"));
    handles[0]->emit("other", R"("installing")");
    EXPECT_EQ(app.events, (std::vector<std::string>{R"(setup-stage:"permission")", R"(other:"installing")"}));
    expect_answers(state(), {{true, R"({"stage":"permission","ended":false})"}});

    // A page brought back waits for the answer; so may a second one.
    auto waiting = ask("install_outcome");
    auto waiting_too = ask("install_outcome");
    expect_answers(waiting->answers(), {});
    handles[0]->emit("setup-stage", R"("installing")");
    taken[0].reject(R"(The installer ended with exit code 2.)");
    const Answer failed{false, R"("The installer ended with exit code 2.")"};
    expect_answers(asked->answers(), {failed});
    expect_answers(waiting->answers(), {failed});
    expect_answers(waiting_too->answers(), {failed});
    expect_answers(state(), {{true, R"({"stage":"installing","ended":true})"}});
    expect_answers(ask("install_outcome")->answers(), {failed});
    // Stages after the answer belong to no install.
    handles[0]->emit("setup-stage", R"("permission")");
    expect_answers(state(), {{true, R"({"stage":"installing","ended":true})"}});

    // Try again: the new attempt replaces the old.
    auto again = route("install");
    expect_answers(state(), {{true, R"({"stage":null,"ended":false})"}});
    auto waiting_again = ask("install_outcome");
    expect_answers(waiting_again->answers(), {});
    taken[1].resolve("null");
    expect_answers(again->answers(), {{true, "null"}});
    expect_answers(waiting_again->answers(), {{true, "null"}});
}

TEST_F(Watch, AnInstallRefusedForItsArgumentLeavesTheRunningOneFollowed) {
    auto running = route("install");
    handles[0]->emit("setup-stage", R"("permission")");
    auto waiting = ask("install_outcome");

    for (const json& args : {json::object(), json{{"desktopShortcut", "yes"}}, json::array({1, 2})}) {
        SCOPED_TRACE(args.dump());
        auto refused = route("install", args);
        ASSERT_EQ(refused->answers().size(), 1u);
        EXPECT_FALSE(refused->answers()[0].resolved);
        expect_answers(state(), {{true, R"({"stage":"permission","ended":false})"}});
    }
    expect_answers(waiting->answers(), {});

    ASSERT_EQ(taken.size(), 1u);
    taken[0].resolve("null");
    expect_answers(running->answers(), {{true, "null"}});
    expect_answers(waiting->answers(), {{true, "null"}});
    expect_answers(state(), {{true, R"({"stage":"permission","ended":true})"}});
}

} // namespace
