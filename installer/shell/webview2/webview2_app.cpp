// AppBuilder on Win32 + WebView2.
#include <windows.h>

#include <objbase.h>

#include <memory>
#include <optional>
#include <string>

#include "../app.h"
#include "abnormal_end.h"
#include "dpi.h"
#include "environment_request.h"
#include "missing_runtime_dialog.h"
#include "runtime_client.h"
#include "runtime_location.h"
#include "setup_session.h"
#include "setup_window.h"
#include "utf16.h"
#include "win32_error.h"

namespace quillmark::shell {

namespace {

using namespace webview2;

[[noreturn]] void end_for_missing_runtime() {
    show_missing_runtime_dialog();
    end_abnormally();
}

// The request for the runtime's environment, the session it opens and why the loop ended.
struct ProcessLifetime {
    std::optional<EnvironmentRequest> environment;
    std::unique_ptr<SetupSession> session;
    std::string failure;
};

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
    // The web view keeps its data under the user's local application data, in a folder named by the
    // application's identifier: never beside the program, which may well sit in a Downloads folder.
    auto identifier = win32::wide_from_utf8(config.identity.identifier);
    auto data_folder = identifier ? web_view_data_folder(*identifier) : std::nullopt;
    if (!data_folder)
        return "the local application data folder could not be found";
    // Without a runtime only the dialog shows: the window is made once the runtime's library is there.
    auto client = find_runtime_client();
    if (!client)
        end_for_missing_runtime();

    // What follows is never destroyed: an install's worker thread goes on sending the page its events and
    // answer through the session (its page events, messenger and UI thread) until the process ends, whichever
    // way it ends (a close ends it at once, a failure once run() has handed back its description, the
    // missing-runtime dialog once it is dismissed), and the runtime's late answers reach the request.
    auto& kept = *new ProcessLifetime;
    // A failure ends the loop, and run() hands back its description.
    auto fail = [&kept](std::string why) {
        kept.failure = std::move(why);
        ::PostQuitMessage(1);
    };
    kept.environment.emplace(
        *data_folder, EnvironmentRequest::Outcome{
                          // Answers are taken from the loop, which runs once the session exists.
                          .ready =
                              [&kept](Microsoft::WRL::ComPtr<ICoreWebView2Environment> made) {
                                  kept.session->open(made.Get());
                              },
                          // The window goes before the dialog shows; what an install's worker uses stays.
                          .missing =
                              [&kept] {
                                  if (kept.session)
                                      kept.session->withdraw();
                                  end_for_missing_runtime();
                              },
                          // Once the window is there, the web view host decides on a refusal.
                          .failed =
                              [&kept, fail](HRESULT result, std::string why) {
                                  if (kept.session)
                                      kept.session->refused(result, std::move(why));
                                  else
                                      fail(std::move(why));
                              },
                      });
    // The runtime starts while the window is made.
    kept.environment->start(client);
    if (!kept.failure.empty())
        return kept.failure;
    auto window = SetupWindow::create(config.window);
    if (!window)
        return window.error();
    // Each renewal looks for the runtime again, as at start: it may have been updated since, the version
    // folder found then gone.
    kept.session = std::make_unique<SetupSession>(
        config, std::move(*window), m_handler, [&kept] { kept.environment->start(find_runtime_client()); },
        fail);
    run_message_loop();
    return kept.failure;
}

} // namespace quillmark::shell
