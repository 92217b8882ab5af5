// What the shell knows of the install the page last started, so that a page brought back while it runs (its
// renderer or web process ended, the web view was made again) can show it rather than offer a second one.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "page_message.h"
#include "shell_config.h"

namespace quillmark::shell {

// The application handle the command handler gets: it passes everything on to `app`, and notes the last
// stage an install reported and its answer. An install gets a handle of its own, and is followed from the
// moment its handler hands its body to a worker, which the install command does only once it has read its
// argument: an install refused for its argument leaves the watch on the one it followed before. The page asks
// for what the watch knows through two shell calls:
//   "running_install": null when no install has been started in this process, else
//       {"stage": <the last stage's payload, or null>, "ended": <whether its answer has come>};
//   "install_outcome": the answer of that install, given as the command's own ("ok" or "err") once it comes.
// Usable from any thread; it must live as long as any install it watches.
class InstallWatch final : public AppHandle {
public:
    InstallWatch(InstallNames names, AppHandle& app) : m_names(names), m_app(app) {}
    InstallWatch(const InstallWatch&) = delete;
    InstallWatch& operator=(const InstallWatch&) = delete;

    // Hands a page command to `handler`, as route_command does. An install's handle stays valid until the
    // install has been answered.
    void route(CommandRequest request, const AppCommandHandler& handler);
    // Answers one of the shell calls above; any other name is refused.
    void serve(const ShellCall& call, std::shared_ptr<Reply> reply);

    bool emit(std::string_view event, std::string json_payload) override;
    void spawn_task(std::function<void()> task, std::function<void(std::string)> on_failure) override;
    void spawn_blocking(std::function<void()> work, std::function<void(std::string)> on_failure) override;

    struct Install;

private:
    void follow(std::shared_ptr<Install> install);
    void forget(const Install* answered);

    const InstallNames m_names;
    AppHandle& m_app;
    std::mutex m_mutex;
    // The install whose body went to a worker last; null before the first.
    std::shared_ptr<Install> m_latest;
    // Installs not yet answered, kept so that the handle each was given outlives its work.
    std::vector<std::shared_ptr<Install>> m_unanswered;
};

} // namespace quillmark::shell
