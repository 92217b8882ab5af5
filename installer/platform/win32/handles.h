// RAII owners for the Win32 handles the fillings hold: kernel objects and find handles.
#pragma once

#include <windows.h>

#include <utility>

namespace quillmark::win32 {

// Owns one handle and releases it with `Close`; `Invalid` is the value meaning "no handle".
template <typename H, auto Close, auto Invalid> class Owned {
public:
    Owned() = default;
    explicit Owned(H handle) : m_handle(handle) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : m_handle(other.release()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~Owned() { reset(); }

    H get() const { return m_handle; }
    explicit operator bool() const { return valid(); }
    bool valid() const { return m_handle != nullptr && m_handle != reinterpret_cast<H>(Invalid); }
    H release() { return std::exchange(m_handle, reinterpret_cast<H>(Invalid)); }
    void reset(H handle = reinterpret_cast<H>(Invalid)) {
        if (valid())
            Close(m_handle);
        m_handle = handle;
    }

private:
    H m_handle = reinterpret_cast<H>(Invalid);
};

inline void close_kernel_handle(HANDLE handle) {
    ::CloseHandle(handle);
}
inline void close_find_handle(HANDLE handle) {
    ::FindClose(handle);
}

// A kernel object handle (file, pipe, event, process, thread); null and INVALID_HANDLE_VALUE mean none.
using UniqueHandle = Owned<HANDLE, close_kernel_handle, static_cast<LONG_PTR>(-1)>;
// A FindFirstFileW handle.
using UniqueFind = Owned<HANDLE, close_find_handle, static_cast<LONG_PTR>(-1)>;

} // namespace quillmark::win32
