#include "settings.h"

#include "wide_text.h"

namespace webview2_double {

bool Settings::is_on(const std::string& name) const {
    const auto found = m_changed.find(name);
    return found == m_changed.end() || found->second;
}

HRESULT Settings::read(const char* name, BOOL* value) const {
    if (value == nullptr)
        return E_POINTER;
    *value = is_on(name) ? TRUE : FALSE;
    return S_OK;
}

HRESULT Settings::write(const char* name, BOOL value) {
    m_changed[name] = value != FALSE;
    record({{"call", std::string("Settings.put_") + name}, {"value", value != FALSE}});
    return S_OK;
}

HRESULT Settings::get_UserAgent(LPWSTR* value) {
    return hand_out(m_user_agent, value);
}

HRESULT Settings::put_UserAgent(LPCWSTR value) {
    if (value == nullptr)
        return E_INVALIDARG;
    m_user_agent = value;
    record({{"call", "Settings.put_UserAgent"}, {"value", utf8(m_user_agent)}});
    return S_OK;
}

} // namespace webview2_double
