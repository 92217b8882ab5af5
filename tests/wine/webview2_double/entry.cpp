// The runtime client library's one export, through which a host asks for an environment.
#include "double_log.h"
#include "environment.h"
#include "ui_queue.h"
#include "wide_text.h"

using namespace webview2_double;

extern "C" __declspec(dllexport) HRESULT WINAPI CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    adopt_ui_thread();
    record(
        {{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
         {"check_running_instance", check_running_instance},
         {"runtime_type", runtime_type},
         {"user_data_folder", user_data_folder ? nlohmann::json(utf8(user_data_folder)) : nlohmann::json()},
         {"environment_options", environment_options != nullptr}});
    if (handler == nullptr)
        return E_POINTER;
    Scenario scenario = load_scenario();
    auto hand_over = [environment = make_object<Environment>(std::move(scenario.steps),
                                                             std::move(scenario.controller_held_until)),
                      handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler)] {
        const HRESULT outcome = handler->Invoke(S_OK, environment.Get());
        record({{"completed", "CreateWebViewEnvironmentWithOptionsInternal"}, {"handler_result", outcome}});
    };
    if (scenario.synchronous_environment)
        hand_over();
    else
        run_later(hand_over);
    return S_OK;
}
