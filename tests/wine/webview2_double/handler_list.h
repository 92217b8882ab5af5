// The handlers of one event of the web view: add_ gives each a token, remove_ takes it back, and raising the
// event invokes every handler present when it was raised (a handler may remove itself while it runs).
#pragma once

#include "com_object.h"

#include <eventtoken.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace webview2_double {

// Tokens are unique across every event of the process, as the runtime's are.
std::int64_t next_event_token();

template <typename Handler> class HandlerList {
public:
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr)
            return E_INVALIDARG;
        if (token == nullptr)
            return E_POINTER;
        token->value = next_event_token();
        m_handlers.emplace_back(token->value, handler);
        return S_OK;
    }

    HRESULT remove(EventRegistrationToken token) {
        std::erase_if(m_handlers, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }

    template <typename Sender, typename Args> void raise(Sender* sender, Args* args) const {
        const auto handlers = m_handlers;
        for (const auto& [token, handler] : handlers)
            handler->Invoke(sender, args);
    }

    bool empty() const { return m_handlers.empty(); }
    std::size_t size() const { return m_handlers.size(); }
    void clear() { m_handlers.clear(); }

private:
    std::vector<std::pair<std::int64_t, ComPtr<Handler>>> m_handlers;
};

} // namespace webview2_double
