#include "commands.h"

#include "installation.h"

namespace quillmark {

namespace {

void answer(const CommandRequest& request, const Expected<Unit, std::string>& outcome) {
    if (outcome)
        request.resolve("null");
    else
        request.reject(outcome.error());
}

// Reads the argument on the task runner, then runs the body on a worker; the answer comes from there. A task
// or worker that cannot start or ends without an outcome rejects with the runtime's description.
void start_install(CommandRequest& request, AppHandle& app, const Machine& machine) {
    auto reject_with_failure = [answer_only = CommandRequest{request.name, {}, request.reply}](
                                   std::string failure) { answer_only.reject(failure); };
    app.spawn_task(
        [request = std::move(request), &app, &machine, reject_with_failure] {
            auto desktop_shortcut = bool_argument(request, "desktopShortcut");
            if (!desktop_shortcut) {
                request.reject(desktop_shortcut.error());
                return;
            }
            app.spawn_blocking(
                [request, &app, &machine, shortcut = *desktop_shortcut] {
                    answer(request, run_install(machine, shortcut, [&app](std::string_view stage) {
                               emit_setup_stage(app, stage);
                           }));
                },
                reject_with_failure);
        },
        reject_with_failure);
}

} // namespace

std::string encode_setup_info(const SetupInfo& info) {
    // Composed in the record's order; the JSON library encodes each text, replacing what is not UTF-8.
    auto text = [](const std::string& value) {
        return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    return "{\"version\":" + text(info.version) +
           ",\"installed\":" + (info.installed ? text(*info.installed) : std::string("null")) +
           ",\"install_dir\":" + text(info.install_dir) +
           ",\"app_running\":" + (info.app_running ? "true" : "false") + "}";
}

void emit_setup_stage(AppHandle& app, std::string_view stage) {
    (void)app.emit("setup-stage", nlohmann::json(stage).dump());
}

bool dispatch_command(CommandRequest& request, AppHandle& app, const Machine& machine) {
    const std::string& name = request.name;
    if (name == "setup_info") {
        request.resolve(encode_setup_info(setup_info(machine)));
    } else if (name == "app_running") {
        request.resolve(app_running(machine) ? "true" : "false");
    } else if (name == "launch_app") {
        answer(request, launch_app(machine));
    } else if (name == "open_link") {
        auto url = string_argument(request, "url");
        if (url)
            answer(request, open_link(machine, *url));
        else
            request.reject(url.error());
    } else if (name == "install") {
        start_install(request, app, machine);
    } else {
        return false;
    }
    return true;
}

} // namespace quillmark
