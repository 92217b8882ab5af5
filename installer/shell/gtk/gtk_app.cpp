// AppBuilder on GTK 3 + WebKitGTK.
#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

#include "app.h"
#include "install_watch.h"
#include "page_events.h"
#include "setup_window.h"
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
    // handlers. Worker threads that still hold the handle never see it destroyed.
    static gtk::PageEvents events;
    static InstallWatch install_watch(config.install, events);
    static gtk::SetupWindow window(config, m_handler, install_watch);
    events.attach(window.web_view());
#if defined(QUILLMARK_TEST_HOST)
    gtk::attach_test_host(window.web_view());
#endif

    gtk_main();
    if (window.failure())
        return *window.failure();
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace quillmark::shell
