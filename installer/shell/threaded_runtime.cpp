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

void ThreadedRuntime::spawn_task(std::function<void()> task) {
    spawn_blocking(std::move(task), [](std::string) {});
}

void ThreadedRuntime::spawn_blocking(std::function<void()> work,
                                     std::function<void(std::string)> on_failure) {
    try {
        std::thread([work = std::move(work), on_failure] { run_guarded(work, on_failure); }).detach();
    } catch (const std::system_error& error) {
        on_failure(std::string("the worker could not be started: ") + error.what());
    }
}

} // namespace quillmark::shell
