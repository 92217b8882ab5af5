// Test program for the checks under Wine: asks for a WebView2 environment on whatever machine the registry
// and the environment describe, either through a loader library of the SDK or through the setup program's own
// discovery, and prints what came of it as one JSON line:
//   {"way": W, "call": <HRESULT of the request>, "completed": <HRESULT handed to the handler> or null,
//    "environment": <whether an environment came with it>, "milliseconds": <from the request to the answer>}
// The runtime's client library (the double) records what it was asked, and by which path it was loaded.
//
// Both ways are given the data folder the setup program uses when nothing overrides it: the user's local
// application data folder plus the application's identifier plus "EBWebView".
//
// Usage: runtime-discovery-probe.exe loader WEBVIEW2LOADER.DLL APPLICATION_IDENTIFIER
//        runtime-discovery-probe.exe host APPLICATION_IDENTIFIER
#include <windows.h>

#include <objbase.h>

#include <WebView2.h>

#include <cstdio>
#include <string>

#include "com_callback.h"
#include "known_folder.h"
#include "runtime_client.h"
#include "runtime_location.h"

namespace {

using namespace quillmark::shell::webview2;

using EnvironmentCompleted = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                      ICoreWebView2Environment*>;
using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

constexpr DWORD answer_timeout_ms = 20000;

struct Answer {
    bool given = false;
    HRESULT result = S_OK;
    bool environment = false;
};

// Runs the message loop until the handler has been called or the time is up.
void wait_for(const Answer& answer) {
    const ULONGLONG deadline = GetTickCount64() + answer_timeout_ms;
    while (!answer.given && GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

HRESULT through_loader(const wchar_t* loader_path, const wchar_t* identifier,
                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const std::wstring user_data_folder =
        known_folder(FOLDERID_LocalAppData).value_or(L"") + L"\\" + identifier + L"\\EBWebView";
    HMODULE loader = LoadLibraryW(loader_path);
    auto create = loader ? reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
                               GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")))
                         : nullptr;
    if (!create) {
        std::fprintf(stderr, "runtime-discovery-probe: cannot load the loader library (error %lu)\n",
                     GetLastError());
        std::exit(2);
    }
    return create(nullptr, user_data_folder.c_str(), nullptr, handler);
}

// The setup program's own way, the same calls it makes: nothing found and nothing loadable both read as
// "not found", the answer the loader gives then.
HRESULT through_host(const wchar_t* identifier,
                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const auto runtime = find_runtime();
    const auto client = runtime ? RuntimeClient::load(*runtime) : std::nullopt;
    const auto data_folder = web_view_data_folder(identifier);
    if (!client || !data_folder)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return client->request_environment(*data_folder, handler);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring way = argc > 1 ? argv[1] : L"";
    if (!((way == L"loader" && argc == 4) || (way == L"host" && argc == 3))) {
        std::fputs("usage: runtime-discovery-probe.exe loader LOADER.DLL APPLICATION_IDENTIFIER\n"
                   "       runtime-discovery-probe.exe host APPLICATION_IDENTIFIER\n",
                   stderr);
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Answer answer;
    auto handler =
        EnvironmentCompleted::make([&answer](HRESULT result, ICoreWebView2Environment* environment) {
            answer = {true, result, environment != nullptr};
            return S_OK;
        });
    const ULONGLONG started = GetTickCount64();
    const HRESULT call = way == L"loader" ? through_loader(argv[2], argv[3], handler.Get())
                                          : through_host(argv[2], handler.Get());
    if (SUCCEEDED(call))
        wait_for(answer);
    std::printf(
        "{\"way\": \"%ls\", \"call\": %ld, \"completed\": %s, \"environment\": %s, \"milliseconds\": %llu}\n",
        way.c_str(), static_cast<long>(call),
        answer.given ? std::to_string(static_cast<long>(answer.result)).c_str() : "null",
        answer.environment ? "true" : "false", GetTickCount64() - started);
    return 0;
}
