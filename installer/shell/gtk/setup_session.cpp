#include "setup_session.h"

#include <utility>

namespace quillmark::shell::gtk {

SetupSession::SetupSession(const ShellConfig& config, const AppCommandHandler& handler,
                           WebViewHost::Failure failed)
    : m_window(config.window, config.icon_png), m_events(m_messenger),
      m_install_watch(config.install, m_events), m_host(config, m_window, m_messenger, std::move(failed)),
      m_operations(m_window.handle(), m_host.web_view()),
      m_router(config.window.label, config.grants, handler, m_install_watch, m_operations),
      m_bridge(m_host.web_view(), m_router) {
    m_window.set_events({
        .destroyed =
            [this] {
                m_host.close();
                gtk_main_quit();
            },
    });
    m_host.open();
    m_window.show();
    m_host.take_focus();
}

} // namespace quillmark::shell::gtk
