// The runtime client library's one export, through which a host (or the SDK's loader on its behalf) asks for
// an environment.
#include "browser.h"
#include "browser_record.h"
#include "double_log.h"
#include "environment.h"
#include "ui_queue.h"
#include "wide_text.h"

#include <vector>

using namespace webview2_double;

namespace {

// The path this library was loaded from, so that a check can tell which of several copies was chosen.
std::string own_path() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&own_path), &self);
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    return utf8(std::wstring_view(path.data(), length));
}

// Whether this request is one of those the scenario makes fail; counted over the library's life.
bool fails_now(const EnvironmentFault& fault) {
    static int requests = 0;
    ++requests;
    return fault.hresult != 0 && requests > fault.after &&
           (fault.times < 0 || requests <= fault.after + fault.times);
}

} // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const double called_at = unix_milliseconds();
    adopt_ui_thread();
    Scenario scenario = load_scenario();
    static int requests = 0;
    const int request = ++requests;
    const bool stalls = scenario.environment_stall.stalls(request);
    // A stalled request is never answered, or answered late.
    const unsigned late_ms = stalls ? scenario.environment_stall.answer_after_ms : 0;
    const bool never = stalls && late_ms == 0;
    const std::wstring data_folder = wide_argument(user_data_folder);
    const std::wstring library = wide(own_path());
    // An environment joins the browser that runs on its folder ("they will represent the same user data
    // folder and the same associated collection of processes"); else its own starts, which the runtime
    // refuses where another version's still runs.
    std::shared_ptr<Browser> browser = never ? nullptr : Browser::running_on(data_folder);
    const bool shares = browser != nullptr;
    const bool other_version_runs = !never && !shares && another_browser_runs(data_folder, library);
    const bool failing = !never && !other_version_runs && fails_now(scenario.environment_fault);
    if (!never && !shares && !other_version_runs && !failing)
        browser = Browser::start(data_folder, library, scenario.browser_exit_ms);
    record(
        {{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
         {"check_running_instance", check_running_instance},
         {"runtime_type", runtime_type},
         {"user_data_folder", user_data_folder ? nlohmann::json(utf8(user_data_folder)) : nlohmann::json()},
         {"environment_options", environment_options != nullptr},
         {"library", own_path()},
         {"unix_ms", called_at},
         {"fails", failing ? nlohmann::json(scenario.environment_fault.hresult) : nlohmann::json()},
         {"fails_in", failing ? nlohmann::json(scenario.environment_fault.in_call ? "call" : "handler")
                              : nlohmann::json()},
         {"stalls", stalls},
         {"answer_after_ms", late_ms},
         {"other_version_runs", other_version_runs},
         {"shares_browser", shares ? nlohmann::json(browser->process_id()) : nlohmann::json()},
         {"browser_shutting_down", shares && browser->shutting_down()}});
    if (handler == nullptr)
        return E_POINTER;
    if (never)
        return S_OK;
    const auto fault = other_version_runs ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
                                          : static_cast<HRESULT>(scenario.environment_fault.hresult);
    if (failing && scenario.environment_fault.in_call)
        return fault;
    const bool synchronous = scenario.synchronous_environment;
    const unsigned answer_after_ms = stalls ? late_ms : scenario.environment_answer_after_ms;
    const bool refused = failing || other_version_runs;
    ComPtr<Environment> environment;
    if (!refused) {
        environment = make_object<Environment>(std::move(scenario), data_folder, library);
        environment->use_browser(browser);
    }
    auto hand_over = [environment,
                      handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler),
                      result = refused ? fault : S_OK, request] {
        record({{"answer", "CreateWebViewEnvironmentWithOptionsInternal"},
                {"request", request},
                {"result", result},
                {"unix_ms", unix_milliseconds()}});
        const HRESULT outcome = handler->Invoke(result, environment.Get());
        record({{"completed", "CreateWebViewEnvironmentWithOptionsInternal"}, {"handler_result", outcome}});
    };
    if (synchronous && !stalls)
        hand_over();
    else
        run_later(hand_over, answer_after_ms);
    return S_OK;
}
