#include "runtime_client.h"

#include "handles.h"

namespace quillmark::shell::webview2 {

namespace {

constexpr const wchar_t* client_library = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

using CreateEnvironment = HRESULT(WINAPI*)(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

void free_library(HMODULE library) {
    ::FreeLibrary(library);
}
using UniqueLibrary = win32::Owned<HMODULE, free_library, static_cast<LONG_PTR>(0)>;

// The library at the full path `path`; its own dependencies come from its folder and the system folder only.
UniqueLibrary load_library(const std::wstring& path) {
    return UniqueLibrary(::LoadLibraryExW(path.c_str(), nullptr,
                                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
}

CreateEnvironment environment_entry(HMODULE library) {
    FARPROC entry = ::GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal");
    return reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(entry));
}

} // namespace

bool request_environment(const RuntimeLocation& runtime, const std::wstring& user_data_folder,
                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
    UniqueLibrary library = load_library(runtime.folder + client_library);
    CreateEnvironment create = library ? environment_entry(library.get()) : nullptr;
    if (!create)
        return false;
    // Once asked, the library may hold threads and objects of its own: it stays for the rest of the process.
    library.release();
    return SUCCEEDED(
        create(true, static_cast<int>(runtime.kind), user_data_folder.c_str(), nullptr, completed));
}

} // namespace quillmark::shell::webview2
