// COM objects for the web view's completion and event handlers: each forwards Invoke to a C++ function.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include <wrl/client.h>

namespace quillmark::shell::webview2 {

// Implements the handler interface `Interface` (identified by `interface_id`) whose one method is
// Invoke(Args...). Anything the function throws becomes E_UNEXPECTED: nothing may unwind into the runtime.
template <typename Interface, const IID& interface_id, typename... Args>
class Callback final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // A new handler owned by the pointer it is returned in.
    static Microsoft::WRL::ComPtr<Interface> make(Function function) {
        Microsoft::WRL::ComPtr<Interface> handler;
        handler.Attach(new Callback(std::move(function)));
        return handler;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object)
            return E_POINTER;
        if (id != IID_IUnknown && id != interface_id) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return m_function(args...);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    explicit Callback(Function function) : m_function(std::move(function)) {}
    ~Callback() = default;

    std::atomic<ULONG> m_references{1};
    Function m_function;
};

} // namespace quillmark::shell::webview2
