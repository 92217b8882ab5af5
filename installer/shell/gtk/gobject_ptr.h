// Owners for GLib and GObject references.
#pragma once

#include <memory>

#include <glib-object.h>

namespace quillmark::shell::gtk {

template <typename T, auto Release> struct ReleaseWith {
    void operator()(T* object) const { Release(object); }
};

// Owns one reference (or the memory) of a GLib value, given the function that gives it up.
template <typename T, auto Release> using GLibPtr = std::unique_ptr<T, ReleaseWith<T, Release>>;

// Owns one reference to a GObject.
template <typename T> using GObjectPtr = GLibPtr<T, g_object_unref>;

template <typename T> GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// A reference to a GObject that does not keep it alive: empty from the moment the object starts to go (before
// its dispose), or once reset.
template <typename T> class WeakRef {
public:
    WeakRef() { g_weak_ref_init(&m_ref, nullptr); }
    WeakRef(const WeakRef&) = delete;
    WeakRef& operator=(const WeakRef&) = delete;
    ~WeakRef() { g_weak_ref_clear(&m_ref); }

    void reset(T* object = nullptr) { g_weak_ref_set(&m_ref, object); }
    // A reference that keeps the object alive while it is used, or none once the object has gone.
    GObjectPtr<T> get() { return GObjectPtr<T>(static_cast<T*>(g_weak_ref_get(&m_ref))); }

private:
    GWeakRef m_ref;
};

using GErrorPtr = GLibPtr<GError, g_error_free>;
using GCharPtr = GLibPtr<gchar, g_free>;
using GBytesPtr = GLibPtr<GBytes, g_bytes_unref>;

} // namespace quillmark::shell::gtk
