// The shell's colours as GDK takes them.
#pragma once

#include <gdk/gdk.h>

#include "shell_config.h"

namespace quillmark::shell::gtk {

inline GdkRGBA to_gdk(const Rgba& colour) {
    return {colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

} // namespace quillmark::shell::gtk
