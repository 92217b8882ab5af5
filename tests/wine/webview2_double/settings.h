// ICoreWebView2Settings6 (with 2 to 5 on the way): every switch starts as the runtime's default (all on), and
// each change the host makes is recorded with its value.
#pragma once

#include "com_object.h"

#include "WebView2.h"

#include <map>
#include <string>

namespace webview2_double {

class Settings final
    : public ComObject<ICoreWebView2Settings6, &IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                       &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5,
                       &IID_ICoreWebView2Settings6> {
public:
    Settings() = default;

    bool is_on(const std::string& name) const;

#define DOUBLE_SWITCH(Name)                                                                                  \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                                             \
        return read(#Name, value);                                                                           \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                              \
        return write(#Name, value);                                                                          \
    }
    DOUBLE_SWITCH(IsScriptEnabled)
    DOUBLE_SWITCH(IsWebMessageEnabled)
    DOUBLE_SWITCH(AreDefaultScriptDialogsEnabled)
    DOUBLE_SWITCH(IsStatusBarEnabled)
    DOUBLE_SWITCH(AreDevToolsEnabled)
    DOUBLE_SWITCH(AreDefaultContextMenusEnabled)
    DOUBLE_SWITCH(AreHostObjectsAllowed)
    DOUBLE_SWITCH(IsZoomControlEnabled)
    DOUBLE_SWITCH(IsBuiltInErrorPageEnabled)
    DOUBLE_SWITCH(AreBrowserAcceleratorKeysEnabled)
    DOUBLE_SWITCH(IsPasswordAutosaveEnabled)
    DOUBLE_SWITCH(IsGeneralAutofillEnabled)
    DOUBLE_SWITCH(IsPinchZoomEnabled)
    DOUBLE_SWITCH(IsSwipeNavigationEnabled)
#undef DOUBLE_SWITCH

    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;

private:
    const char* kind() const override {
        return "Settings";
    }
    HRESULT read(const char* name, BOOL* value) const;
    HRESULT write(const char* name, BOOL value);

    std::map<std::string, bool> m_changed;
    std::wstring m_user_agent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) QuillmarkWebView2Double/1.0";
};

} // namespace webview2_double
