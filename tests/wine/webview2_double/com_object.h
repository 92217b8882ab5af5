// Reference counting and QueryInterface for the double's objects. Each object implements one chain of
// interfaces, each deriving from the one before it (Controller4 from Controller3 and so on), so one pointer
// answers every interface of the chain; any other interface is refused with E_NOINTERFACE and recorded.
#pragma once

#include "double_log.h"

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <utility>

namespace webview2_double {

using Microsoft::WRL::ComPtr;

template <typename Interface, const IID*... Chain> class ComObject : public Interface {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || (IsEqualIID(iid, *Chain) || ...)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        record_refused_interface(kind(), iid);
        return E_NOINTERFACE;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // The object's name in the log ("Controller", "Settings", ...).
    virtual const char* kind() const = 0;

private:
    std::atomic<ULONG> m_references{1};
};

// A new object owned by the returned pointer (objects start with one reference).
template <typename T, typename... Args> ComPtr<T> make_object(Args&&... args) {
    ComPtr<T> object;
    object.Attach(new T(std::forward<Args>(args)...));
    return object;
}

} // namespace webview2_double
