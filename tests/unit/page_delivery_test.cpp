// When the shell's messages reach the page's document, whichever window carries them.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "page_delivery.h"

using namespace quillmark::shell;

namespace {

// Plays `steps` on a delivery and gives what reached the page, in order, each as "text@document": the number
// of the document that was current when it was posted. A step is one of:
//   "event X"     the shell sends the event X;
//   "answer N X"  the answer X to a request of document N;
//   "attach", "detach", "started", "created", "completed", "failed" (a navigation that did not complete),
//   "lost" (the renderer has gone), "hung", "responding";
//   "refuse", "accept": the web view stops or starts taking messages.
std::vector<std::string> play(const std::vector<std::string>& steps) {
    // The callback below holds references to `posted`, `taking` and `delivery`. The delivery is
    // declared last, so it is destroyed first and cannot post into a vector that is already gone.
    std::vector<std::string> posted;
    bool taking = true;
    // The optional gives the delivery a name before it exists: its own callback asks it for the
    // current document's number. The callback may therefore run only once emplace has returned,
    // which holds as long as messages are posted from the steps alone.
    std::optional<PageDelivery> delivery;
    delivery.emplace([&](std::string_view text) {
        // A refused message leaves no trace in `posted`, so a scenario sees a refusal only by what
        // is missing or by what comes later under another document's number.
        if (taking)
            posted.push_back(std::string(text) + "@" + std::to_string(delivery->current_document()));
        // The delivery learns from this result whether the web view took the message; after
        // "refuse" it gets false for each text it tries to post.
        return taking;
    });
    for (const std::string& step : steps) {
        // Words are split at white space, so a text is a single word: "answer 2 y" gives the step
        // "answer", document 2 and text "y".
        std::istringstream words(step);
        std::string what;
        words >> what;
        if (what == "event") {
            std::string text;
            words >> text;
            delivery->send(text);
        } else if (what == "answer") {
            PageDelivery::Document document = 0;
            std::string text;
            words >> document >> text;
            delivery->answer(document, text);
        } else if (what == "attach") {
            delivery->attach();
        } else if (what == "detach") {
            delivery->detach();
        } else if (what == "started") {
            delivery->navigation_started();
        } else if (what == "created") {
            delivery->document_created();
        } else if (what == "completed" || what == "failed") {
            // Both words end the navigation; the comparison turns "completed" into true and
            // "failed" into false.
            delivery->navigation_completed(what == "completed");
        } else if (what == "lost") {
            delivery->document_lost();
        } else if (what == "hung" || what == "responding") {
            delivery->set_responding(what == "responding");
        } else if (what == "refuse" || what == "accept") {
            taking = what == "accept";
        } else {
            // A misspelt step fails the test without ending it, so the remaining steps are still
            // played and the scenario's own comparison is reported too.
            ADD_FAILURE() << "no such step: " << step;
        }
    }
    return posted;
}

using Texts = std::vector<std::string>;

// One row of the tables below: the steps to play and the exact list they must give. An empty
// `posted` demands that nothing at all reached the page.
struct Scenario {
    std::string what;
    std::vector<std::string> steps;
    Texts posted;
};

} // namespace

TEST(PageDelivery, MessagesReachOnlyALoadedDocumentInTheOrderSent) {
    // In the first row "a" is sent before the web view is attached, "b" before the navigation
    // starts and "c" while the document exists but has not loaded. All three are expected at
    // "completed", ahead of "d", and all as document 1. The number goes up with "created", not
    // with "started": a second navigation makes document 2 once its document exists.
    const Scenario scenarios[] = {
        {"events wait for the first document to load",
         {"event a", "attach", "event b", "started", "created", "event c", "completed", "event d"},
         {"a@1", "b@1", "c@1", "d@1"}},
        {"nothing reaches a web view that is not there",
         {"attach", "started", "created", "completed", "detach", "event a"},
         {}},
        {"a navigation holds events for the document it brings",
         {"attach", "started", "created", "completed", "started", "event a", "created", "event b",
          "completed"},
         {"a@2", "b@2"}},
        {"a failed navigation keeps them held",
         {"attach", "started", "created", "completed", "started", "event a", "failed", "event b"},
         {}},
        {"the next navigation delivers what a failed one held",
         {"attach", "started", "created", "completed", "started", "event a", "failed", "event b", "started",
          "created", "completed"},
         {"a@2", "b@2"}},
        {"a completion without a new document delivers nothing",
         {"attach", "started", "event a", "completed"},
         {}},
        {"a renderer that has gone holds events for the page loaded again",
         {"attach", "started", "created", "completed", "lost", "event a", "completed", "started", "created",
          "completed"},
         {"a@2"}},
        {"events wait for a hung renderer and reach it when it answers",
         {"attach", "started", "created", "completed", "hung", "event a", "event b", "responding"},
         {"a@1", "b@1"}},
        {"a web view made again gets the events of the one that went",
         {"attach", "started", "created", "completed", "detach", "event a", "attach", "started", "created",
          "completed"},
         {"a@2"}},
        {"a document that exists gets nothing before it has loaded",
         {"attach", "started", "created", "completed", "created", "event a"},
         {}},
        {"a web view made again after a hang takes events once loaded",
         {"attach", "started", "created", "completed", "hung", "detach", "attach", "started", "created",
          "completed", "event a"},
         {"a@2"}},
        {"a page loaded again after its hung renderer went takes events",
         {"attach", "started", "created", "completed", "hung", "lost", "event a", "started", "created",
          "completed"},
         {"a@2"}},
        {"an event the web view refuses waits for the next document, before later ones",
         {"attach", "started", "created", "completed", "refuse", "event a", "accept", "event b", "started",
          "created", "completed"},
         {"a@2", "b@2"}},
    };
    // Each row plays on a delivery of its own, so document numbers start again at 1 and no held
    // event passes from one row to the next.
    for (const auto& scenario : scenarios)
        EXPECT_EQ(play(scenario.steps), scenario.posted) << scenario.what;
}

TEST(PageDelivery, AnAnswerReachesOnlyTheDocumentThatAsked) {
    // Events may move on to a later document, but an answer belongs to the number it names. In the
    // row with two web views, document 1 went with the first one, so "answer 1 x" is dropped and
    // only "y" arrives, as "y@2". In the last row the second "completed" gives a held "x" the
    // chance to be sent again; "y@1" alone shows that it was not kept.
    const Scenario scenarios[] = {
        {"the document that asked is loaded",
         {"attach", "started", "created", "completed", "answer 1 x"},
         {"x@1"}},
        {"a later document does not get it",
         {"attach", "started", "created", "completed", "started", "created", "answer 1 x", "completed"},
         {}},
        {"it waits while its own document is hung, and reaches it after",
         {"attach", "started", "created", "completed", "hung", "answer 1 x", "responding"},
         {"x@1"}},
        {"a document replaced while the answer waits does not get it",
         {"attach", "started", "created", "completed", "hung", "answer 1 x", "started", "created",
          "completed"},
         {}},
        {"a renderer that has gone takes its document's answers with it",
         {"attach", "started", "created", "completed", "lost", "answer 1 x", "started", "created",
          "completed"},
         {}},
        {"documents are numbered over every web view, so the new one's first is not the old one's",
         {"attach", "started", "created", "completed", "detach", "attach", "started", "created", "completed",
          "answer 1 x", "answer 2 y"},
         {"y@2"}},
        {"an answer the web view refuses is not sent again",
         {"attach", "started", "created", "completed", "refuse", "answer 1 x", "accept", "completed",
          "answer 1 y"},
         {"y@1"}},
    };
    for (const auto& scenario : scenarios)
        EXPECT_EQ(play(scenario.steps), scenario.posted) << scenario.what;
}
