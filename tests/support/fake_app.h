// A shell stand-in for tests: records answers and events, runs tasks on the calling thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "command_request.h"

namespace quillmark::testing {

struct Answer {
    bool resolved;
    std::string json;
};

// Answers may arrive on a worker thread while the test waits, so the list is read and written
// under the lock.
class RecordingReply : public Reply {
public:
    void resolve(std::string json) override { add({true, std::move(json)}); }
    void reject(std::string json) override { add({false, std::move(json)}); }

    std::vector<Answer> answers() {
        std::lock_guard guard(m_lock);
        return m_answers;
    }
    // Blocks until there is an answer, with no time limit. The answer stays in the list, so a
    // second call gives the same first one again.
    Answer wait_for_answer() {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return !m_answers.empty(); });
        return m_answers.front();
    }

private:
    void add(Answer answer) {
        std::lock_guard guard(m_lock);
        m_answers.push_back(std::move(answer));
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Answer> m_answers;
};

class FakeApp : public AppHandle {
public:
    bool workers_fail = false;
    bool emit_fails = false;
    std::vector<std::string> events; // "name:payload"

    // The event is recorded even when emit_fails makes the call report failure.
    bool emit(std::string_view event, std::string payload) override {
        events.push_back(std::string(event) + ":" + payload);
        return !emit_fails;
    }
    // The task has finished when this returns. The failure callback is dropped, so an exception
    // from the task reaches the caller.
    void spawn_task(std::function<void()> task, std::function<void(std::string)>) override { task(); }
    // With workers_fail set the work never runs; on_failure is called before this returns.
    void spawn_blocking(std::function<void()> work, std::function<void(std::string)> on_failure) override {
        if (workers_fail)
            on_failure("the worker pool is shut down");
        else
            work();
    }
};

inline CommandRequest request(std::string name, nlohmann::json args, std::shared_ptr<RecordingReply> reply) {
    return {std::move(name), std::move(args), std::move(reply)};
}

} // namespace quillmark::testing
