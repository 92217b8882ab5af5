#include "threaded_runtime.h"

#include <exception>
#include <system_error>
#include <thread>

namespace quillmark::shell {

namespace {

// Runs `job`; any escape from it becomes the failure description.
void run_guarded(const std::function<void()>& job, const std::function<void(std::string)>& on_failure) {
    try {
        job();
    } catch (const std::exception& error) {
        on_failure(std::string("the worker stopped without an answer: ") + error.what());
    } catch (...) {
        on_failure("the worker stopped without an answer");
    }
}

} // namespace

void ThreadedRuntime::spawn_task(std::function<void()> task, std::function<void(std::string)> on_failure) {
    start_guarded(std::move(task), std::move(on_failure));
}

void ThreadedRuntime::spawn_blocking(std::function<void()> work,
                                     std::function<void(std::string)> on_failure) {
    start_guarded(std::move(work), std::move(on_failure));
}

Expected<Unit, std::string> ThreadedRuntime::start_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        return Unexpected{std::string(error.what())};
    }
    return Unit{};
}

void ThreadedRuntime::start_guarded(std::function<void()> job, std::function<void(std::string)> on_failure) {
    auto started = start_thread([job = std::move(job), on_failure] { run_guarded(job, on_failure); });
    if (!started)
        on_failure("the worker could not be started: " + started.error());
}

} // namespace quillmark::shell
