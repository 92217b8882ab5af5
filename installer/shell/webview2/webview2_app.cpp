// AppBuilder on Win32 + WebView2.
#include <windows.h>

#include <objbase.h>

#include <memory>

#include "../app.h"
#include "abnormal_end.h"
#include "dpi.h"
#include "known_folder.h"
#include "missing_runtime_dialog.h"
#include "runtime_client.h"
#include "runtime_location.h"
#include "setup_session.h"
#include "setup_window.h"
#include "utf16.h"
#include "web_view_handlers.h"
#include "win32_error.h"

namespace quillmark::shell {

namespace {

using namespace webview2;

// The web view keeps its data under the user's local application data, in a folder named by the
// application's identifier: never beside the program, which may well sit in a Downloads folder.
Expected<std::wstring, std::string> web_view_data_folder(std::string_view identifier) {
    auto local = known_folder(FOLDERID_LocalAppData);
    auto name = win32::wide_from_utf8(identifier);
    if (!local || !name)
        return Unexpected{std::string("the local application data folder could not be found")};
    return *local + L"\\" + *name + L"\\EBWebView";
}

[[noreturn]] void end_for_missing_runtime() {
    show_missing_runtime_dialog();
    end_abnormally();
}

void run_message_loop() {
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

} // namespace

AppBuilder& AppBuilder::invoke_handler(AppCommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

std::string AppBuilder::run(const ShellConfig& config) {
    if (HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(result))
        return "COM could not be initialised (" + hresult_text(result) + ")";
    declare_per_monitor_dpi_awareness();
    auto data_folder = web_view_data_folder(config.identity.identifier);
    if (!data_folder)
        return data_folder.error();
    // Without a runtime only the dialog shows: the window is made once the runtime's library is there.
    auto runtime = find_runtime();
    auto client = runtime ? RuntimeClient::load(*runtime) : std::nullopt;
    if (!client)
        end_for_missing_runtime();

    auto window = SetupWindow::create(config.window);
    if (!window)
        return window.error();
    // The session lives until the process ends: after the window has closed the process ends without
    // unwinding, so worker threads that still hold its application handle never see it destroyed.
    auto session = std::make_unique<SetupSession>(config, std::move(*window), m_handler);

    // A runtime that cannot give an environment counts as missing: its window goes before the dialog shows.
    // A failure after that ends the loop, and run() hands back its description.
    std::string failure;
    auto environment_ready =
        EnvironmentCompleted::make([&](HRESULT created, ICoreWebView2Environment* environment) {
            if (FAILED(created) || !environment) {
                session.reset();
                end_for_missing_runtime();
            }
            session->open(environment, [&failure](std::string why) {
                failure = std::move(why);
                ::PostQuitMessage(1);
            });
            return S_OK;
        });
    if (!client->request_environment(*data_folder, environment_ready.Get())) {
        session.reset();
        end_for_missing_runtime();
    }
    run_message_loop();
    return failure;
}

} // namespace quillmark::shell
