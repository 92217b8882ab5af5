// The router that serves the page's calls for both windows: what each call is answered with, and what the
// window does for it.
#include <gtest/gtest.h>

#include <array>

#include "fake_app.h"
#include "page_router.h"

using namespace quillmark;
using namespace quillmark::shell;
using namespace quillmark::testing;
using json = nlohmann::json;

namespace {

// Shared by the fake window and the expected answer, which shows that the router hands on the
// window's own reason unaltered.
constexpr std::string_view not_held = "the window can only be moved while the left button is held";

// A window as the page would see it: what its three operations have done to it.
struct FakeWindow final : WindowControls {
    // The one input among these flags; the other three record what was done. It starts true so
    // that a drag succeeds unless a case says otherwise.
    bool button_held = true;
    bool minimised = false;
    bool closed = false;
    bool moving = false;

    void minimise() override { minimised = true; }
    void close() override { closed = true; }
    Expected<Unit, std::string> start_dragging() override {
        if (!button_held)
            return Unexpected{std::string(not_held)};
        moving = true;
        return Unit{};
    }
};

// Pairs of window label and operation. Two are there to be refused all the same: "set_title",
// which the window cannot do, and "close" for "other", which is not the router's window.
constexpr std::array grants{Grant{"main", "minimize"}, Grant{"main", "close"},
                            Grant{"main", "start_dragging"}, Grant{"main", "set_title"},
                            Grant{"other", "close"}};

// Member order matters: the router is built from the handler, the install watch and the window, so
// they are declared before it and outlive it. Each test gets a new fixture, so nothing recorded
// carries over.
struct Router : ::testing::Test {
    FakeApp app;
    InstallWatch install_watch{{.command = "install", .stage_event = "setup-stage"}, app};
    FakeWindow window;
    std::vector<std::string> handled;
    // Returning false leaves the request unanswered, and the router then has to reject it as not
    // found. Returning true means the handler has answered it itself.
    AppCommandHandler handler = [this](CommandRequest& request, AppHandle&) {
        if (request.name != "setup_info")
            return false;
        handled.push_back(request.name);
        request.resolve(R"({"version":"1.0.0"})");
        return true;
    };
    PageRouter router{"main", grants, handler, install_watch, window};

    // The answers are read as soon as route() returns, so this suits only calls answered before
    // then. Exactly one answer is expected; with none, a default Answer is returned so that
    // front() is not called on an empty vector.
    Answer route(PageCall call) {
        auto reply = std::make_shared<RecordingReply>();
        router.route(std::move(call), reply);
        const auto answers = reply->answers();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Answer{} : answers.front();
    }
};

// Parsing first compares JSON values, so spacing and key order do not matter. The raw text is
// printed when the outcome is wrong.
void expect_answer(const Answer& answer, bool resolved, const json& value) {
    EXPECT_EQ(answer.resolved, resolved) << answer.json;
    EXPECT_EQ(json::parse(answer.json), value);
}

} // namespace

TEST_F(Router, AWindowOperationIsCarriedOutOnlyWhenGrantedForThisWindow) {
    struct Case {
        std::string label;
        std::string operation;
        bool button_held;
        // Null stands for success and a string for the reason of a refusal, so this one field also
        // gives the expected resolved flag.
        json answer;
        // What the window shows afterwards: minimised, closed, moving.
        std::array<bool, 3> state;
    };
    // The grant is checked before the operation itself: "set_size" has no grant and is "not
    // allowed", while "set_title" passes that check and is then "not an operation of this shell".
    const Case cases[] = {
        {"main", "minimize", true, nullptr, {true, false, false}},
        {"main", "close", true, nullptr, {false, true, false}},
        {"main", "start_dragging", true, nullptr, {false, false, true}},
        {"main", "start_dragging", false, not_held, {false, false, false}},
        {"main", "maximize", true, "window.maximize is not allowed for window main", {false, false, false}},
        {"main", "set_size", true, "window.set_size is not allowed for window main", {false, false, false}},
        // A grant for another window does not reach this one, nor a call that names another window.
        {"other", "close", true, "window.close is not allowed for window other", {false, false, false}},
        {"other", "minimize", true, "window.minimize is not allowed for window other", {false, false, false}},
        // A grant for an operation the window lacks is still not carried out.
        {"main",
         "set_title",
         true,
         "window.set_title is not an operation of this shell",
         {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.operation);
        // Assigning resets the same object the router was given. The button is set afterwards
        // because the reset puts it back to held.
        window = FakeWindow{};
        window.button_held = c.button_held;
        expect_answer(route(WindowCall{c.label, c.operation}), c.answer.is_null(), c.answer);
        // All three flags are compared, so an operation that also sets off another one fails.
        EXPECT_EQ((std::array{window.minimised, window.closed, window.moving}), c.state);
    }
}

TEST_F(Router, CommandsReachTheHandlerAndShellCallsTheInstallWatch) {
    expect_answer(route(CommandCall{"setup_info", json::object()}), true, {{"version", "1.0.0"}});
    EXPECT_EQ(handled, std::vector<std::string>{"setup_info"});
    // The handler declines this name before recording it, so the list of handled commands does not
    // grow.
    expect_answer(route(CommandCall{"format_disk", json::object()}), false, "Command format_disk not found");
    // No install has been started in this fixture, so the call succeeds with null instead of being
    // refused.
    expect_answer(route(ShellCall{"running_install"}), true, nullptr);
    expect_answer(route(ShellCall{"reboot"}), false, "the shell has no call named reboot");
    // Still a single entry: neither the unknown command nor the two shell calls were recorded by
    // the handler.
    EXPECT_EQ(handled, std::vector<std::string>{"setup_info"});
}

TEST_F(Router, ARefusedCallIsAnsweredWithItsReasonAndNothingElseHappens) {
    // The reason travels inside the call and comes back word for word as the rejection.
    expect_answer(route(RefusedCall{"the shell cannot read this request"}), false,
                  "the shell cannot read this request");
    EXPECT_TRUE(handled.empty());
    EXPECT_FALSE(window.minimised || window.closed || window.moving);
}
