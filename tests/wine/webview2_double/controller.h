// ICoreWebView2Controller4 (with 2 and 3 on the way): the web view's place in the host's window. It owns the
// child window that stands in for the page and the one web view, and records bounds, visibility,
// background colour, external drop, position changes of the parent and closing.
#pragma once

#include "com_object.h"
#include "view_window.h"
#include "web_view.h"

#include "WebView2.h"

#include <memory>

namespace webview2_double {

class Browser;

class Controller final
    : public ComObject<ICoreWebView2Controller4, &IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                       &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4> {
public:
    // The default background colour the host sets is painted `background_delay_ms` after it is set. The
    // controller is closed when its last reference goes, if the host has not closed it, as the runtime's is.
    Controller(HWND parent, ComPtr<WebView> web_view, unsigned background_delay_ms,
               std::shared_ptr<Browser> browser);
    ~Controller() override;

    WebView& web_view() const { return *m_web_view.Get(); }
    bool closed() const { return m_closed; }

    // The browser process has gone: the web view is gone from the window, and every later call fails.
    void lose_browser();

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override;
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override;
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override;
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override;
    HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* detect) override;
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL detect) override;
    HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* mode) override;
    HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE mode) override;
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override;

    // Outside what the double plays.
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                    EventRegistrationToken*) override {
        return left_out("add_ZoomFactorChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
        return left_out("remove_ZoomFactorChanged");
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
        return left_out("add_MoveFocusRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
        return left_out("remove_MoveFocusRequested");
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                           EventRegistrationToken*) override {
        return left_out("add_GotFocus");
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override {
        return left_out("remove_GotFocus");
    }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                            EventRegistrationToken*) override {
        return left_out("add_LostFocus");
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override {
        return left_out("remove_LostFocus");
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                        EventRegistrationToken*) override {
        return left_out("add_AcceleratorKeyPressed");
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
        return left_out("remove_AcceleratorKeyPressed");
    }
    HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(
        ICoreWebView2RasterizationScaleChangedEventHandler*, EventRegistrationToken*) override {
        return left_out("add_RasterizationScaleChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken) override {
        return left_out("remove_RasterizationScaleChanged");
    }

private:
    const char* kind() const override { return "Controller"; }
    HRESULT left_out(const char* method) const { return unsupported(kind(), method); }
    // Records a call of the host; false (the call then fails) once the controller is closed.
    bool accept_call(nlohmann::json entry) const;

    HWND m_parent;
    // The browser it was made in.
    std::shared_ptr<Browser> m_browser;
    ViewWindow m_view;
    ComPtr<WebView> m_web_view;
    unsigned m_background_delay_ms;
    RECT m_bounds{};
    bool m_visible = true;
    double m_zoom = 1.0;
    double m_rasterization_scale = 1.0;
    bool m_detect_scale_changes = true;
    COREWEBVIEW2_BOUNDS_MODE m_bounds_mode = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
    COREWEBVIEW2_COLOR m_background{0xFF, 0xFF, 0xFF, 0xFF};
    bool m_allow_external_drop = true;
    bool m_closed = false;
};

} // namespace webview2_double
