#include "browser.h"

#include "browser_record.h"
#include "controller.h"
#include "environment.h"
#include "event_args.h"
#include "ui_queue.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <utility>

namespace webview2_double {

namespace {

// The folder as the file system compares it.
std::wstring folder_key(std::wstring folder) {
    std::transform(folder.begin(), folder.end(), folder.begin(), [](wchar_t c) { return std::towlower(c); });
    return folder;
}

// The browser of this copy that environments join, by folder, while it runs or shuts down.
std::map<std::wstring, std::shared_ptr<Browser>>& joinable() {
    static std::map<std::wstring, std::shared_ptr<Browser>> browsers;
    return browsers;
}

// How many browsers of this copy have processes on each folder: a failed one's still end while a new one
// runs.
std::map<std::wstring, int>& live() {
    static std::map<std::wstring, int> counts;
    return counts;
}

} // namespace

std::shared_ptr<Browser> Browser::running_on(const std::wstring& folder) {
    const auto found = joinable().find(folder_key(folder));
    return found == joinable().end() ? nullptr : found->second;
}

std::shared_ptr<Browser> Browser::start(const std::wstring& folder, const std::wstring& library,
                                        unsigned exit_ms) {
    // "otherwise, the main browser process might stay alive when the new environment is created and switching
    // to the new version would fail" (Updating the WebView2 Runtime).
    if (!claim_browser(folder, library))
        return nullptr;
    static UINT32 browsers = 0;
    auto browser = std::make_shared<Browser>(folder, library, exit_ms, 4000 + ++browsers);
    joinable()[folder_key(folder)] = browser;
    ++live()[folder_key(folder)];
    record({{"browser", "started"}, {"process_id", browser->m_process_id}});
    return browser;
}

Browser::~Browser() = default;

void Browser::bind(ComPtr<Environment> environment) {
    m_environments.push_back(std::move(environment));
}

void Browser::request_completed(Controller* made) {
    --m_pending;
    if (made != nullptr)
        m_open.push_back(made);
}

void Browser::closed(const Controller* controller) {
    std::erase(m_open, controller);
    if (!m_open.empty() || m_pending > 0 || m_state != State::running)
        return;
    m_state = State::shutting_down;
    record({{"browser", "shutting_down"}, {"process_id", m_process_id}});
    end_processes(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
}

const Controller* Browser::hung_controller() const {
    const auto hung = std::find_if(m_open.begin(), m_open.end(),
                                   [](const Controller* open) { return open->web_view().hung(); });
    return hung == m_open.end() ? nullptr : *hung;
}

std::vector<ComPtr<Controller>> Browser::fail() {
    std::vector<ComPtr<Controller>> lost;
    if (m_state != State::running)
        return lost;
    m_state = State::failed;
    if (const auto found = joinable().find(folder_key(m_folder));
        found != joinable().end() && found->second.get() == this)
        joinable().erase(found);
    for (Controller* controller : std::exchange(m_open, {})) {
        controller->lose_browser();
        lost.emplace_back(controller);
    }
    end_processes(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    return lost;
}

void Browser::end_processes(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND how) {
    run_later(
        [self = shared_from_this(), how] {
            const std::wstring key = folder_key(self->m_folder);
            if (const auto found = joinable().find(key); found != joinable().end() && found->second == self)
                joinable().erase(found);
            if (--live()[key] == 0)
                release_browser(self->m_folder, self->m_library);
            const auto args = make_object<BrowserProcessExitedArgs>(how, self->m_process_id);
            std::size_t handlers = 0;
            for (const auto& environment : self->m_environments)
                handlers += environment->exit_handlers();
            record({{"browser", "exited"},
                    {"process_id", self->m_process_id},
                    {"kind", how == COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED ? "failed" : "normal"},
                    {"environments", self->m_environments.size()},
                    {"handlers", handlers},
                    {"unix_ms", unix_milliseconds()}});
            // "A handler added with this method is called until removed with remove_BrowserProcessExited,
            // even if a new browser process is bound to this environment after earlier BrowserProcessExited
            // events are raised."
            for (const auto& environment : std::exchange(self->m_environments, {}))
                environment->browser_ended(self.get(), args.Get());
        },
        m_exit_ms);
}

} // namespace webview2_double
