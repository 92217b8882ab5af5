#include "controller.h"

#include "browser.h"
#include "environment.h"
#include "scenario_player.h"
#include "ui_queue.h"

namespace webview2_double {

namespace {

const HRESULT closed_error = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

nlohmann::json rect_json(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

template <typename T> HRESULT hand_out_value(T value, T* out) {
    if (out == nullptr)
        return E_POINTER;
    *out = value;
    return S_OK;
}

} // namespace

Controller::Controller(HWND parent, ComPtr<WebView> web_view, unsigned background_delay_ms,
                       std::shared_ptr<Browser> browser)
    : m_parent(parent), m_browser(std::move(browser)), m_view(parent), m_web_view(std::move(web_view)),
      m_background_delay_ms(background_delay_ms) {}

Controller::~Controller() {
    if (!m_closed)
        m_browser->closed(this);
}

void Controller::lose_browser() {
    m_closed = true;
    m_web_view->lose_browser();
    m_view.show(false);
}

bool Controller::accept_call(nlohmann::json entry) const {
    if (m_closed)
        entry["after_close"] = true;
    record(std::move(entry));
    return !m_closed;
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
    return hand_out_value<BOOL>(m_visible, visible);
}

HRESULT Controller::put_IsVisible(BOOL visible) {
    if (!accept_call({{"call", "Controller.put_IsVisible"}, {"value", visible != FALSE}}))
        return closed_error;
    m_visible = visible != FALSE;
    // Hidden, the web view gives the keyboard back to the host's window.
    if (!m_visible && GetFocus() == m_view.handle())
        SetFocus(m_parent);
    m_view.show(m_visible);
    return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
    return hand_out_value(m_bounds, bounds);
}

HRESULT Controller::put_Bounds(RECT bounds) {
    if (!accept_call({{"call", "Controller.put_Bounds"}, {"bounds", rect_json(bounds)}}))
        return closed_error;
    m_bounds = bounds;
    m_view.move(bounds);
    return S_OK;
}

HRESULT Controller::get_ZoomFactor(double* zoom) {
    return hand_out_value(m_zoom, zoom);
}

HRESULT Controller::put_ZoomFactor(double zoom) {
    if (!accept_call({{"call", "Controller.put_ZoomFactor"}, {"value", zoom}}))
        return closed_error;
    if (zoom <= 0)
        return E_INVALIDARG;
    m_zoom = zoom;
    return S_OK;
}

HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double zoom) {
    if (!accept_call(
            {{"call", "Controller.SetBoundsAndZoomFactor"}, {"bounds", rect_json(bounds)}, {"zoom", zoom}}))
        return closed_error;
    if (zoom <= 0)
        return E_INVALIDARG;
    m_bounds = bounds;
    m_zoom = zoom;
    m_view.move(bounds);
    return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    if (!accept_call(
            {{"call", "Controller.MoveFocus"}, {"reason", static_cast<int>(reason)}, {"shown", m_visible}}))
        return closed_error;
    // A hidden web view is not rendered and takes no input.
    if (m_visible)
        SetFocus(m_view.handle());
    return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
    return hand_out_value(m_parent, parent);
}

HRESULT Controller::put_ParentWindow(HWND parent) {
    if (!accept_call({{"call", "Controller.put_ParentWindow"}}))
        return closed_error;
    if (!IsWindow(parent))
        return E_INVALIDARG;
    m_parent = parent;
    m_view.reparent(parent);
    return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() {
    return accept_call({{"call", "Controller.NotifyParentWindowPositionChanged"}}) ? S_OK : closed_error;
}

HRESULT Controller::Close() {
    if (!accept_call({{"call", "Controller.Close"}}))
        return closed_error;
    m_closed = true;
    m_web_view->close();
    ScenarioPlayer::of_process({})->closed(this);
    if (IsWindow(m_view.handle()))
        m_view.show(false);
    m_browser->closed(this);
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** web_view) {
    if (web_view == nullptr)
        return E_POINTER;
    if (!accept_call({{"call", "Controller.get_CoreWebView2"}})) {
        *web_view = nullptr;
        return closed_error;
    }
    *web_view = m_web_view.Get();
    (*web_view)->AddRef();
    return S_OK;
}

HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) {
    return hand_out_value(m_background, colour);
}

// The runtime takes an opaque colour or a fully transparent one, nothing in between.
HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) {
    if (!accept_call({{"call", "Controller.put_DefaultBackgroundColor"},
                      {"argb", {colour.A, colour.R, colour.G, colour.B}}}))
        return closed_error;
    if (colour.A != 0 && colour.A != 0xFF)
        return E_INVALIDARG;
    m_background = colour;
    const auto painted = colour.A == 0 ? std::nullopt : std::optional(RGB(colour.R, colour.G, colour.B));
    if (m_background_delay_ms == 0)
        m_view.paint_with(painted);
    else
        run_later([self = ComPtr<Controller>(this), painted] { self->m_view.paint_with(painted); },
                  m_background_delay_ms);
    return S_OK;
}

HRESULT Controller::get_RasterizationScale(double* scale) {
    return hand_out_value(m_rasterization_scale, scale);
}

HRESULT Controller::put_RasterizationScale(double scale) {
    if (!accept_call({{"call", "Controller.put_RasterizationScale"}, {"value", scale}}))
        return closed_error;
    if (scale <= 0)
        return E_INVALIDARG;
    m_rasterization_scale = scale;
    return S_OK;
}

HRESULT Controller::get_ShouldDetectMonitorScaleChanges(BOOL* detect) {
    return hand_out_value<BOOL>(m_detect_scale_changes, detect);
}

HRESULT Controller::put_ShouldDetectMonitorScaleChanges(BOOL detect) {
    if (!accept_call(
            {{"call", "Controller.put_ShouldDetectMonitorScaleChanges"}, {"value", detect != FALSE}}))
        return closed_error;
    m_detect_scale_changes = detect != FALSE;
    return S_OK;
}

HRESULT Controller::get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* mode) {
    return hand_out_value(m_bounds_mode, mode);
}

HRESULT Controller::put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) {
    if (!accept_call({{"call", "Controller.put_BoundsMode"}, {"value", static_cast<int>(mode)}}))
        return closed_error;
    m_bounds_mode = mode;
    return S_OK;
}

HRESULT Controller::get_AllowExternalDrop(BOOL* allow) {
    return hand_out_value<BOOL>(m_allow_external_drop, allow);
}

HRESULT Controller::put_AllowExternalDrop(BOOL allow) {
    if (!accept_call({{"call", "Controller.put_AllowExternalDrop"}, {"value", allow != FALSE}}))
        return closed_error;
    m_allow_external_drop = allow != FALSE;
    return S_OK;
}

} // namespace webview2_double
