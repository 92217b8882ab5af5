// Test program for the checks under Wine: asks for a WebView2 environment on whatever machine the registry
// and the environment describe, either through a loader library of the SDK or through the setup program's own
// discovery, and prints what came of it as one JSON line:
//   {"way": W, "outcome": <HRESULT>, "environment": <whether an environment came>, "milliseconds": <to the
//   answer>}
// The runtime's client library (the double) records what it was asked, and by which path it was loaded.
// "outcome" is the request's own failure, else the HRESULT its completion handler was given (null when no
// answer came within 20 s).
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

#include "environment_request.h"
#include "known_folder.h"
#include "runtime_client.h"
#include "runtime_location.h"
#include "web_view_handlers.h"

namespace {

using namespace quillmark::shell::webview2;
using Microsoft::WRL::ComPtr;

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

// Through the SDK's loader: the answer is the request's own failure, or what its handler is given.
void through_loader(const wchar_t* loader_path, const wchar_t* identifier, Answer& answer) {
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
    auto handler =
        EnvironmentCompleted::make([&answer](HRESULT result, ICoreWebView2Environment* environment) {
            answer = {true, result, environment != nullptr};
            return S_OK;
        });
    if (const HRESULT call = create(nullptr, user_data_folder.c_str(), nullptr, handler.Get()); FAILED(call))
        answer = {true, call, false};
    else
        wait_for(answer);
}

// The setup program's own way, with the same discovery and the same environment request (retry included):
// nothing found and nothing loadable both read as "not found", the answer the loader gives then.
void through_host(const wchar_t* identifier, Answer& answer) {
    const auto data_folder = web_view_data_folder(identifier);
    if (!data_folder) {
        answer = {true, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false};
        return;
    }
    static EnvironmentRequest request(
        *data_folder, EnvironmentRequest::Outcome{
                          .ready =
                              [&answer](ComPtr<ICoreWebView2Environment>) {
                                  answer = {true, S_OK, true};
                              },
                          .missing =
                              [&answer] {
                                  answer = {true, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false};
                              },
                          .failed =
                              [&answer](HRESULT result, std::string) {
                                  answer = {true, result, false};
                              },
                      });
    request.start(find_runtime_client());
    wait_for(answer);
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
    const ULONGLONG started = GetTickCount64();
    if (way == L"loader")
        through_loader(argv[2], argv[3], answer);
    else
        through_host(argv[2], answer);
    std::printf("{\"way\": \"%ls\", \"outcome\": %s, \"environment\": %s, \"milliseconds\": %llu}\n",
                way.c_str(), answer.given ? std::to_string(static_cast<long>(answer.result)).c_str() : "null",
                answer.environment ? "true" : "false", GetTickCount64() - started);
    return 0;
}
