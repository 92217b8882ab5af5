// The setup shell as the entry sees it: one builder, one command handler, one run. The window system sits
// behind it (GTK + WebKitGTK on Linux, WebView2 on Windows).
#pragma once

#include <functional>
#include <string>

#include "command_request.h"
#include "shell_config.h"

namespace quillmark::shell {

// Answers (or hands on) a page command and gives true, or gives false for a name it does not know.
using AppCommandHandler = std::function<bool(CommandRequest&, AppHandle&)>;

class AppBuilder {
public:
    // The one handler of page commands that name no facility of the shell's own.
    AppBuilder& invoke_handler(AppCommandHandler handler);

    // Opens the window described by `config` and runs the event loop on the calling thread. When the window
    // has closed the process ends at once with status 0, so this only comes back when the shell could not be
    // built, with a description of why.
    [[nodiscard]] std::string run(const ShellConfig& config);

private:
    AppCommandHandler m_handler;
};

} // namespace quillmark::shell
