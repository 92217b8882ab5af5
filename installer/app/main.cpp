// Quillmark Setup: opens the setup window on the embedded page and serves its commands until it closes.
#include <cstdio>

#include "abnormal_end.h"
#include "app.h"
#include "commands.h"
#include "embedded_payload.h"
#include "platform_machine.h"
#include "setup_config.h"

int main() {
    const auto platform = quillmark::make_platform_machine(quillmark::embedded_payload());
    const quillmark::Machine machine = platform->machine();
    const std::string failure =
        quillmark::shell::AppBuilder()
            .invoke_handler([&machine](quillmark::CommandRequest& request, quillmark::AppHandle& app) {
                return quillmark::dispatch_command(request, app, machine);
            })
            .run(quillmark::shell::setup_config());
    // run() only comes back when the shell could not be built: say why, then end without any clean-up.
    std::fputs(("error while running Setup: " + failure + "\n").c_str(), stderr);
    std::fflush(stderr);
    quillmark::end_abnormally();
}
