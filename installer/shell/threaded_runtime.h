// Task runner and blocking-work pool on plain threads, shared by every transport.
#pragma once

#include "command_request.h"

namespace quillmark::shell {

// Each task gets its own detached thread. Blocking work that a task hands on runs on that same thread once
// the task has returned, so a task and its work cost one thread; other blocking work gets a thread of its
// own. Jobs are few (one per install) and may block for as long as an installer runs, so a fixed pool would
// only add a queue. A job whose thread cannot start, or that throws, reaches its failure handler instead.
class ThreadedRuntime : public AppHandle {
public:
    void spawn_task(std::function<void()> task, std::function<void(std::string)> on_failure) override;
    void spawn_blocking(std::function<void()> work, std::function<void(std::string)> on_failure) override;

protected:
    // Runs `body` on a new detached thread, or gives why no thread could be started.
    virtual Expected<Unit, std::string> start_thread(std::function<void()> body);

private:
    void start_guarded(std::function<void()> job, std::function<void(std::string)> on_failure);
};

} // namespace quillmark::shell
