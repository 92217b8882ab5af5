// Carries out a call of the page, whatever transport brought it, and answers it: a command goes to the
// command handler through the install watch, a shell facility to the watch, a window operation to the window
// once the grants allow it, and a call the shell could not read is refused with its reason.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app.h"
#include "install_watch.h"
#include "page_message.h"
#include "shell_config.h"
#include "window_controls.h"

namespace quillmark::shell {

class PageRouter {
public:
    // `window` is the window labelled `window_label`; a window operation is carried out only when `grants`
    // name it for that window.
    PageRouter(std::string_view window_label, std::span<const Grant> grants, const AppCommandHandler& handler,
               InstallWatch& install_watch, WindowControls& window)
        : m_window_label(window_label), m_grants(grants), m_handler(handler), m_install_watch(install_watch),
          m_window(window) {}

    void route(PageCall call, std::shared_ptr<Reply> reply);

private:
    Expected<Unit, std::string> operate(const WindowCall& call);

    std::string m_window_label;
    std::span<const Grant> m_grants;
    const AppCommandHandler& m_handler;
    InstallWatch& m_install_watch;
    WindowControls& m_window;
};

} // namespace quillmark::shell
