#include "setup_session.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quillmark::shell::webview2 {

namespace {

[[noreturn]] void end_after_close() {
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace

SetupSession::SetupSession(const ShellConfig& config, std::unique_ptr<SetupWindow> window,
                           const AppCommandHandler& handler, WebViewHost::Renewal renew_environment,
                           WebViewHost::Failure failed)
    : m_window(std::move(window)), m_ui(m_window->handle()), m_messenger(m_ui), m_events(m_messenger),
      m_install_watch(config.install, m_events), m_operations(m_window->handle(), m_ui),
      m_router(config.window.label, config.grants, handler, m_install_watch, m_operations),
      m_bridge(m_router, m_messenger), m_host(config, *m_window, m_ui, m_messenger, m_bridge,
                                              std::move(renew_environment), std::move(failed)) {
    m_window->set_events({
        .resized = [this] { m_host.fit_to_window(); },
        .rescaled = [this] { m_host.fit_to_window(); },
        .moved = [this] { m_host.window_moved(); },
        .minimised = [this](bool minimised) { m_host.show(!minimised); },
        .focused = [this] { m_host.take_focus(); },
        .destroyed =
            [this] {
                m_host.close();
                end_after_close();
            },
    });
}

void SetupSession::open(ICoreWebView2Environment* environment) {
    m_host.create(environment);
}

void SetupSession::refused(HRESULT result, std::string why) {
    m_host.refused(result, std::move(why));
}

void SetupSession::withdraw() {
    m_host.stop();
    m_window->hide();
}

} // namespace quillmark::shell::webview2
