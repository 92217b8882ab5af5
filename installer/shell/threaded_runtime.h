// Task runner and blocking-work pool on plain threads, shared by every transport.
#pragma once

#include "command_request.h"

namespace quillmark::shell {

// Each task and each blocking job gets its own detached thread: jobs are few (one per install) and may block
// for as long as an installer runs, so a fixed pool would only add a queue.
class ThreadedRuntime : public AppHandle {
public:
    void spawn_task(std::function<void()> task) override;
    void spawn_blocking(std::function<void()> work, std::function<void(std::string)> on_failure) override;
};

} // namespace quillmark::shell
