// The scale the web view renders the page at, which the window sets rather than the runtime.
#pragma once

#include <WebView2.h>

namespace quillmark::shell::webview2 {

// Renders one CSS pixel as `scale` physical pixels, the bounds staying in physical pixels. The runtime would
// follow the monitor's scale itself, but the window's size follows the text size too, and the page fills the
// window only when both use the same scale. A runtime older than these settings keeps its own scale.
void render_at_window_scale(ICoreWebView2Controller* controller, double scale);

} // namespace quillmark::shell::webview2
