#include "threaded_runtime.h"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>

namespace quillmark::shell {

namespace {

struct Job {
    std::function<void()> work;
    std::function<void(std::string)> on_failure;
};

// Where the task running on this thread hands on its blocking work; null outside a task, or once it has.
thread_local std::optional<Job>* handed_on = nullptr;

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

// Runs `task`, then on the same thread the blocking work it handed on, if any.
void run_task(const std::function<void()>& task, const std::function<void(std::string)>& on_failure) {
    std::optional<Job> next;
    std::optional<Job>* const outer = handed_on;
    handed_on = &next;
    run_guarded(task, on_failure);
    handed_on = outer;
    if (next)
        run_guarded(next->work, next->on_failure);
}

} // namespace

void ThreadedRuntime::spawn_task(std::function<void()> task, std::function<void(std::string)> on_failure) {
    start_guarded([task = std::move(task), on_failure] { run_task(task, on_failure); }, on_failure);
}

void ThreadedRuntime::spawn_blocking(std::function<void()> work,
                                     std::function<void(std::string)> on_failure) {
    if (handed_on) {
        handed_on->emplace(Job{std::move(work), std::move(on_failure)});
        handed_on = nullptr;
        return;
    }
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
