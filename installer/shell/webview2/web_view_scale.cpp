#include "web_view_scale.h"

#include <wrl/client.h>

namespace quillmark::shell::webview2 {

void render_at_window_scale(ICoreWebView2Controller* controller, double scale) {
    Microsoft::WRL::ComPtr<ICoreWebView2Controller3> scaled;
    if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller3,
                                          reinterpret_cast<void**>(scaled.GetAddressOf()))))
        return;
    // A failure leaves the runtime's own scale, which differs only with a text size other than 100 %.
    scaled->put_ShouldDetectMonitorScaleChanges(FALSE);
    scaled->put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS);
    scaled->put_RasterizationScale(scale);
}

} // namespace quillmark::shell::webview2
