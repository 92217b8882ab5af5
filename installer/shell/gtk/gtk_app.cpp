// AppBuilder on GTK 3 + WebKitGTK.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <gtk/gtk.h>

#include "app.h"
#include "setup_session.h"
#if defined(QUILLMARK_TEST_HOST)
#include "test_host.h"
#endif

namespace quillmark::shell {

AppBuilder& AppBuilder::invoke_handler(AppCommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

std::string AppBuilder::run(const ShellConfig& config) {
    if (!gtk_init_check(nullptr, nullptr))
        return "the display could not be opened";
    g_set_application_name(std::string(config.identity.product_name).c_str());

    // Both live until the process ends, which is never by returning from main: after the window has closed
    // the process ends here, and after a failure the entry ends it abnormally, both without unwinding or exit
    // handlers. Worker threads that still hold the application handle never see it destroyed.
    static std::optional<std::string> failure;
    // A failure ends the loop, and run() hands back its description.
    static gtk::SetupSession session(config, m_handler, [](std::string why) {
        failure = std::move(why);
        gtk_main_quit();
    });
#if defined(QUILLMARK_TEST_HOST)
    gtk::attach_test_host(session.web_view());
#endif

    gtk_main();
    if (failure)
        return *failure;
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace quillmark::shell
