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

using GErrorPtr = GLibPtr<GError, g_error_free>;
using GCharPtr = GLibPtr<gchar, g_free>;
using GBytesPtr = GLibPtr<GBytes, g_bytes_unref>;
using GUriPtr = GLibPtr<GUri, g_uri_unref>;

} // namespace quillmark::shell::gtk
