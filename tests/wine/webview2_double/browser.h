// The browser process of one user data folder, with the processes it runs, as this copy of the library (one
// runtime version) runs it, shared by every environment made on that folder, as the runtime's documentation
// describes:
// - "If you create multiple CoreWebView2Environment objects that are configured the same way (including
//   sharing the same user data folder), they will represent the same user data folder and the same associated
//   collection of processes" (Process model): an environment joins the browser running on its folder, and a
//   new one starts only when none runs there.
// - "Every WebView2 control with the same environment configuration will share this process", and on its exit
//   "All the WebView2 controls in your application using the same environment configuration will receive the
//   ProcessFailed event" and "will be closed" (Handling process-related events): its failure reaches every
//   web view of every environment on it.
// - BrowserProcessExited "is raised when the collection of WebView2 Runtime processes for the browser process
//   of this environment terminate due to browser process failure or normal shutdown (for example, when all
//   associated WebViews are closed)", and "all associated ICoreWebView2Environment objects receive the
//   BrowserProcessExited event" (ICoreWebView2Environment5): the browser shuts down once no web view of any
//   environment is left, and every environment on it hears of the end.
#pragma once

#include "com_object.h"

#include "WebView2.h"

#include <memory>
#include <string>
#include <vector>

namespace webview2_double {

class Controller;
class Environment;

class Browser : public std::enable_shared_from_this<Browser> {
public:
    // The browser of this copy that runs on `folder` (shutting down or not) for a new environment to join, or
    // null when none does: a failed one is no longer there to join.
    static std::shared_ptr<Browser> running_on(const std::wstring& folder);
    // A new browser on `folder` for the copy at `library`, whose processes take `exit_ms` to end; null while
    // the browser of another copy runs there.
    static std::shared_ptr<Browser> start(const std::wstring& folder, const std::wstring& library,
                                          unsigned exit_ms);

    Browser(std::wstring folder, std::wstring library, unsigned exit_ms, UINT32 process_id)
        : m_folder(std::move(folder)), m_library(std::move(library)), m_exit_ms(exit_ms),
          m_process_id(process_id) {}
    ~Browser();

    bool running() const { return m_state == State::running; }
    bool shutting_down() const { return m_state == State::shutting_down; }
    bool failed() const { return m_state == State::failed; }
    UINT32 process_id() const { return m_process_id; }

    // `environment` uses this browser: it hears of its end.
    void bind(ComPtr<Environment> environment);
    // A controller request on its way keeps the browser going until it has completed.
    void request_started() { ++m_pending; }
    // The request has completed, having made `made` (null when it made none).
    void request_completed(Controller* made);
    // The host has closed `controller`: the browser shuts down once no web view is left, nor one on its way.
    void closed(const Controller* controller);
    // A controller of the browser whose renderer hangs, if any.
    const Controller* hung_controller() const;
    // The browser process exits: every web view on it, in every environment, loses it, and is returned so
    // that each hears of it. Its processes end later.
    std::vector<ComPtr<Controller>> fail();

private:
    enum class State { running, shutting_down, failed };

    // Its processes end `m_exit_ms` after it exited or began to shut down: then every environment on it hears
    // of it (FAILED after an exit, NORMAL after a shut down), and the folder is free for another version.
    void end_processes(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND how);

    std::wstring m_folder;
    std::wstring m_library;
    unsigned m_exit_ms;
    UINT32 m_process_id;
    State m_state = State::running;
    std::vector<ComPtr<Environment>> m_environments;
    // Controllers open in the browser, and requests for them that have not completed yet.
    std::vector<Controller*> m_open;
    int m_pending = 0;
};

} // namespace webview2_double
